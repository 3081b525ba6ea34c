#pragma once

#include "CorvaneHost/Accessibility.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Drives Chrome's own menus: performs an action on an anchor, waits for the menu it opens, presses the item a
// matcher names, and so on along a path; then closes what the run opened: after the path's last press
// Chromium is given a moment to close its menus itself, and Escape closes those left. Runs are carried out
// one after another, so that one run never takes another's menu for its own.
//
// Chromium closes a menu whose window loses the focus, and opens none for a window that is not in front: a
// window that the window manager brings forward late takes the menu away under the run. A run whose menu went
// away (or never opened for the anchor) before anything but menus was pressed is therefore made once more
// from the start, its window brought forward again first.
namespace ChromeMenuDriver {

// The control to press on one menu.
struct Matcher {
    enum class Kind { loosely, group };
    Kind kind = Kind::loosely;
    QStringList titles; // loosely: a label containing one of them, ignoring case, in this order of preference
    QString name;       // group: the named tab group's item
    // The press before it may open no menu: the path then ends there, chosen. A menu that does open must
    // offer the control. Where the entry pressed before it announces a menu ("AXHasPopup"), or where whether
    // it does could not be read, the menu must open within announcedMenuWait, or the path fails.
    bool onlyIfAMenuOpens = false;

    static Matcher loosely(QStringList titles) { return {Kind::loosely, std::move(titles), {}}; }
    static Matcher group(QString name) { return {Kind::group, {}, std::move(name)}; }
    static Matcher looselyIfAMenuOpens(QStringList titles) {
        return {Kind::loosely, std::move(titles), {}, true};
    }
    // For log messages.
    QString text() const;
};

constexpr double messagingTimeout = 2.0;
constexpr double surfaceWait = 2.0;
// How long a menu that the pressed entry announced is awaited. Chromium opens a group's own menu late on a
// loaded machine; the entry's word that one follows is more reliable than any short wait.
constexpr double announcedMenuWait = 6.0;
constexpr double attemptInterval = 0.05;
constexpr int deepestLevel = 7;
constexpr int mostPressables = 200;
constexpr int summaryLength = 30;
// How long Chromium is given to close its own menus after the path's last press, before Escape closes those
// left.
constexpr double menusClosingWait = 1.0;
constexpr int mostEscapes = 5;
constexpr double escapePause = 0.15;
constexpr int escapeKeyCode = 53;
// How often a run is made at most: the first time and once more where its menu went away.
constexpr int mostAttempts = 2;

using ChooseCompletion = std::function<void(bool)>;
using ListCompletion = std::function<void(QStringList)>;
// Brings the anchor's window in front, then calls `then`, once: before each attempt of a run, in its turn.
using BringForward = std::function<void(std::function<void()> then)>;
// Whether whoever asked for a run still waits for it: asked before each press of the path.
using StillWanted = std::function<bool()>;

// Presses the whole path; the completion (exactly once, main thread) says whether every step succeeded. Once
// `stillWanted` says no, the run presses nothing more: it closes what it opened and fails.
void choose(const QList<Matcher>& matchers, const host::AXElement& anchor, const QString& action,
            const host::AXElement& app, ChooseCompletion completion, BringForward bringForward = {},
            StillWanted stillWanted = {});

// Presses the path, then gives the labels of the menu that the last press opened (empty on any failure).
void list(const QList<Matcher>& after, const host::AXElement& anchor, const QString& action,
          const host::AXElement& app, ListCompletion completion, BringForward bringForward = {});

// The label of an element: its title when not empty, else its description, else empty.
QString label(const host::AXElement& element);
// The pressable elements (menu items and buttons) below `surface`, itself included, in pre-order.
QList<host::AXElement> pressables(const host::AXElement& surface);
// The control on `surface` that `matcher` names.
std::optional<host::AXElement> control(const Matcher& matcher, const host::AXElement& surface);

} // namespace ChromeMenuDriver
