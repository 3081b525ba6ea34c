#include "CorvaneHost/Linux/Processes/EventDelivery.h"

#include "CorvaneHost/BackgroundWork.h"
#include "CorvaneHost/Folders.h"
#include "CorvaneHost/LinkText.h"
#include "CorvaneHost/Linux/Processes/EventWire.h"
#include "CorvaneHost/LogSink.h"
#include "CorvaneHost/Services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace host {
namespace {

constexpr qsizetype kMaxEventLine = 1 << 20;
// Repeats of a hand-over come within seconds of it: this many marks cover them.
constexpr std::size_t kRememberedDeliveries = 256;
// How long an ending program waits for the lines of senders it already took.
constexpr int kDrainPatienceMs = 500;

std::atomic<qint32> senderOverride{0};

wire::Event toWire(const AppleEvent& event) {
    wire::Event out{
        event.eventClass.toStdString(), event.eventID.toStdString(), std::nullopt, {}, std::nullopt};
    if (event.directObject)
        out.object = event.directObject->toStdString();
    for (const QUrl& url : event.documents)
        out.documents.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    if (event.senderPID)
        out.sender = *event.senderPID;
    return out;
}

AppleEvent fromWire(const wire::Event& event) {
    AppleEvent out;
    out.eventClass = QString::fromStdString(event.eventClass);
    out.eventID = QString::fromStdString(event.eventID);
    if (event.object)
        out.directObject = QString::fromStdString(*event.object);
    for (const std::string& document : event.documents) {
        const QUrl url(QString::fromStdString(document), QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            out.documents.append(url);
    }
    if (event.sender)
        out.senderPID = *event.sender;
    return out;
}

quint64 inodeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return static_cast<quint64>(info.st_ino);
}

bool isSocketFile(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// A started program's end is told before it is reaped, so a program found gone has told it, unless its end
// is not learnt at all (its starter could not learn it): gone this long without it, it ended in an unknown
// way.
constexpr auto kEndReportPatience = std::chrono::seconds(1);

bool isEndKnown(const StartedProgram& program) {
    return program.end.valid() && program.end.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// How the started program failed, once it ended: none when it ended cleanly or in a way not known.
std::optional<QString> failureOf(const StartedProgram& program) {
    if (!isEndKnown(program))
        return std::nullopt;
    try {
        return program.end.get();
    } catch (const std::future_error&) {
        return std::nullopt; // its reaper was gone before it could tell
    }
}

// Whether the started program has ended, asked again and again by one confirmation.
class EndWatch {
public:
    explicit EndWatch(StartedProgram program)
        : program_(std::move(program)) {}
    bool hasEnded() {
        if (isEndKnown(program_))
            return true;
        // Only looked at: the program is reaped by whoever started it.
        if (program_.processIdentifier > 0 &&
            (::kill(pid_t(program_.processIdentifier), 0) == 0 || errno != ESRCH))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (!goneSince_)
            goneSince_ = now;
        return isEndKnown(program_) || now - *goneSince_ >= kEndReportPatience;
    }
    // Whether it has ended, waiting up to `wait` for its end: woken as its reaper tells it, so that a program
    // that never listens is known to have its links as it ends.
    bool endsWithin(std::chrono::milliseconds wait) {
        if (hasEnded())
            return true;
        if (program_.end.valid())
            program_.end.wait_for(wait);
        else
            std::this_thread::sleep_for(wait);
        return hasEnded();
    }

private:
    StartedProgram program_;
    std::optional<std::chrono::steady_clock::time_point> goneSince_;
};

// How the confirmation of a start went, with how the program failed when it ended unheard.
struct StartOutcome {
    wire::StartConfirmation confirmation;
    std::optional<QString> failure;
};

// What became of a started program's links: none when it took them or may have, else why it did not; what
// is not a failure is logged.
std::optional<QString> startFailure(const QString& name, const StartOutcome& outcome) {
    const auto& [confirmation, failure] = outcome;
    const auto note = [](const QString& message) {
        logSink().write(QStringLiteral("host"), QStringLiteral("events"), LogLevel::Default, message);
    };
    switch (confirmation) {
    case wire::StartConfirmation::taken:
        return std::nullopt;
    case wire::StartConfirmation::unheard:
        note(QStringLiteral("%1 never listened for its links; it has them only from its start").arg(name));
        return std::nullopt;
    case wire::StartConfirmation::ended:
        break;
    }
    if (failure) {
        const QString message = QStringLiteral("%1 %2 before it took its links").arg(name, *failure);
        logSink().write(QStringLiteral("host"), QStringLiteral("events"), LogLevel::Error, message);
        return message;
    }
    note(QStringLiteral("%1 ended without listening for its links; it had them from its start").arg(name));
    return std::nullopt;
}

// Where the listener at that socket keeps the delivery marks it handed on.
QString deliveryMarksPath(const QString& socketPath) {
    return socketPath + QStringLiteral(".delivered");
}

// Whether a listener at that socket handed on the events under `mark`.
bool deliveryMarkKept(const QString& socketPath, const QString& mark) {
    QFile file(deliveryMarksPath(socketPath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll().split('\n').contains(mark.toLatin1());
}

std::vector<AppleEvent> eventsFor(const QList<QUrl>& urls, const QStringList& writtenLinks) {
    if (urls.isEmpty())
        return {AppleEvent::reopen(eventSenderPID())};
    return AppleEvent::forOpening(urls, eventSenderPID(), writtenLinks);
}

// Runs its work when the last hold of it goes.
struct WhenLetGo {
    std::function<void()> work;
    explicit WhenLetGo(std::function<void()> work)
        : work(std::move(work)) {}
    ~WhenLetGo() { work(); }
    WhenLetGo(const WhenLetGo&) = delete;
    WhenLetGo& operator=(const WhenLetGo&) = delete;
};

// The answer of the sender whose events this thread hands on now, while it does.
thread_local std::shared_ptr<void>* answerBeingHandedOn = nullptr;

// Makes `answer` the one being handed on for as long as it lives, and then lets this scope's hold of it go.
class AnswerBeingHandedOn {
public:
    explicit AnswerBeingHandedOn(std::shared_ptr<void> answer)
        : answer_(std::move(answer))
        , outer_(std::exchange(answerBeingHandedOn, &answer_)) {}
    ~AnswerBeingHandedOn() { answerBeingHandedOn = outer_; }
    AnswerBeingHandedOn(const AnswerBeingHandedOn&) = delete;
    AnswerBeingHandedOn& operator=(const AnswerBeingHandedOn&) = delete;

private:
    std::shared_ptr<void> answer_;
    std::shared_ptr<void>* outer_;
};

// The event a listener hands on now on this thread, under its hand-over's mark, with the links it has given
// marks for so far.
class EventBeingHandedOn {
public:
    EventBeingHandedOn(const DeliveredEvents& delivered, std::size_t index, EventListener& listener)
        : listener_(listener)
        , mark_(delivered.deliveryID)
        , index_(index)
        , links_(delivered.events[index].documents)
        , outer_(std::exchange(current, this)) {}
    ~EventBeingHandedOn() { current = outer_; }
    EventBeingHandedOn(const EventBeingHandedOn&) = delete;
    EventBeingHandedOn& operator=(const EventBeingHandedOn&) = delete;

    static inline thread_local EventBeingHandedOn* current = nullptr;
    EventListener& listener() const { return listener_; }

    QString markFor(const QList<QUrl>& urls) {
        if (mark_.isEmpty())
            return {}; // a hand-over that is never repeated
        return QStringLiteral("%1.%2.%3").arg(mark_).arg(index_).arg(placeOf(urls));
    }

private:
    // A file goes by its place among the event's files, the same however the files before it went; a link
    // (its event's only one) and anything else by the order it is opened in, after the files.
    qsizetype placeOf(const QList<QUrl>& urls) {
        const QUrl first = urls.value(0);
        for (qsizetype place = 0; place < links_.size(); ++place)
            if (links_[place] == first && !placesGiven_.contains(place)) {
                placesGiven_.append(place);
                return place;
            }
        return links_.size() + otherOpens_++;
    }

    EventListener& listener_;
    QString mark_;
    std::size_t index_;
    QList<QUrl> links_;
    QList<qsizetype> placesGiven_;
    qsizetype otherOpens_ = 0;
    EventBeingHandedOn* outer_;
};

bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void reply(QLocalSocket* connection, const char* answer) {
    connection->write(answer);
    connection->write("\n");
    connection->flush();
    connection->disconnectFromServer();
}

} // namespace

EventChannelDelivery::EventChannelDelivery(int answerPatienceMs, std::chrono::milliseconds idleQueueEnd,
                                           std::chrono::milliseconds startPoll)
    : answerPatienceMs_(answerPatienceMs)
    , startPoll_(startPoll)
    , handOverQueues_(QStringLiteral("events"), idleQueueEnd)
    , lineQueues_(QStringLiteral("lines"), idleQueueEnd) {}

// The queues finish the hand-overs already on them as they go.
EventChannelDelivery::~EventChannelDelivery() = default;

void EventChannelDelivery::deliverToRunning(const RunningApplication& application, const QList<QUrl>& urls,
                                            const QStringList& writtenLinks, const QString& deliveryID,
                                            std::function<void(bool taken)> done) {
    const QString path = eventSocketPath(application.bundleIdentifier);
    if (path.isEmpty()) {
        if (done)
            mainQueue().async([done = std::move(done)] { done(false); });
        return;
    }
    const std::string socket = QFile::encodeName(path).toStdString();
    const std::string line =
        encodeAppleEvents(eventsFor(urls, writtenLinks), deliveryID).toStdString() + '\n';
    const QString name =
        application.localizedName.isEmpty() ? application.bundleIdentifier : application.localizedName;
    // Shared with the queued work, which takes it only when it runs: work that never runs leaves it here.
    auto handedDone = std::make_shared<std::function<void(bool)>>(std::move(done));
    // The line as the program's line queue wrote it, for the answer's turn.
    auto written = std::make_shared<std::promise<std::optional<wire::PendingAnswer>>>();
    backgroundWorkStarted();
    const bool queued =
        handOverQueues_.async(application.bundleIdentifier, [socket, line, name, patience = answerPatienceMs_,
                                                             handedDone, written] {
            auto done = std::move(*handedDone);
            std::optional<wire::PendingAnswer> pending = written->get_future().get();
            if (!pending) // no thread wrote it: written now
                pending.emplace(wire::PendingAnswer::writeLine(socket, line));
            // A program that is ending still hands its links over, but no longer waits for their answers.
            const wire::HandOverResult result = pending->await(patience, backgroundWorkShouldEnd);
            // The main queue of a program that has ended refuses it.
            mainQueue().async([result, name, patience, done = std::move(done)] {
                if (result == wire::HandOverResult::unanswered)
                    logSink().write(QStringLiteral("host"), QStringLiteral("events"), LogLevel::Default,
                                    QStringLiteral("%1 did not answer for its links within %2 s: it is "
                                                   "counted as having them, and not started again")
                                        .arg(name)
                                        .arg(patience / 1000.0));
                if (done)
                    done(wire::taken(result));
            });
            backgroundWorkEnded();
        });
    if (!queued) {
        // No thread to wait on its answer (the system is out of them): not handed over, so the caller starts
        // the program with its links, whose new copy hands them to the running one.
        backgroundWorkEnded();
        logSink().write(
            QStringLiteral("host"), QStringLiteral("events"), LogLevel::Error,
            QStringLiteral("could not hand %1 its links: no thread to wait on its answer").arg(name));
        if (*handedDone)
            mainQueue().async([done = std::move(*handedDone)] { done(false); });
        return;
    }
    // Written now, not once the answers to the lines before it came: a sender that gave up waiting counts
    // its links as taken, and a line that only this program's memory holds would go with this program.
    if (!lineQueues_.async(application.bundleIdentifier, [socket, line, written] {
            written->set_value(wire::PendingAnswer::writeLine(socket, line));
        }))
        written->set_value(std::nullopt);
}

std::shared_ptr<void> holdSendersAnswer() {
    return answerBeingHandedOn ? *answerBeingHandedOn : nullptr;
}

QString deliveryMarkFor(const QList<QUrl>& urls) {
    EventBeingHandedOn* event = EventBeingHandedOn::current;
    return event ? event->markFor(urls) : QString();
}

bool handedOnBefore(const QString& mark) {
    const EventBeingHandedOn* event = EventBeingHandedOn::current;
    if (!event || mark.isEmpty())
        return false;
    const std::deque<QString>& delivered = event->listener().delivered_;
    return std::find(delivered.begin(), delivered.end(), mark) != delivered.end();
}

void noteHandedOn(const QString& mark) {
    if (const EventBeingHandedOn* event = EventBeingHandedOn::current; event && !mark.isEmpty())
        event->listener().remember(mark);
}

void EventChannelDelivery::prepareLaunch(LaunchRequest& launch, const QList<QUrl>& urls,
                                         const QStringList& writtenLinks) {
    if (urls.isEmpty())
        return; // a plain launch carries no event
    const QString deliveryID =
        launch.deliveryID.isEmpty() ? QString::fromStdString(wire::newDeliveryID()) : launch.deliveryID;
    launch.environment.insert(
        QString::fromLatin1(kLaunchEventsVariable),
        QString::fromUtf8(encodeAppleEvents(eventsFor(urls, writtenLinks), deliveryID)));
    launch.arguments += linkArguments(urls, writtenLinks);
}

void EventChannelDelivery::confirmLaunch(const LaunchRequest& launch, const StartedProgram& program,
                                         LaunchConfirmation confirmed) {
    const QString events = launch.environment.value(QString::fromLatin1(kLaunchEventsVariable));
    const QString path = eventSocketPath(launch.bundleIdentifier);
    if (events.isEmpty() || path.isEmpty()) {
        confirmed(std::nullopt);
        return;
    }
    const QString mark = decodeDeliveredEvents(events.toUtf8()).value_or(DeliveredEvents{}).deliveryID;
    const std::string socket = QFile::encodeName(path).toStdString();
    const std::string line = events.toStdString() + '\n';
    const QString name = QFileInfo(launch.appPath).fileName();
    // Kept apart from the work handed to the thread, which goes with it when no thread can be started.
    auto confirm = std::make_shared<LaunchConfirmation>(std::move(confirmed));
    // Not started again when it ends unheard: a program that never listens may take its links from its
    // arguments alone, and would open them twice.
    try {
        runInBackground(
            [socket, line, program, path, mark, poll = startPoll_]() -> StartOutcome {
                EndWatch watch(program);
                const auto confirmation = wire::confirmStartOnce(
                    socket, line, [&](std::chrono::milliseconds wait) { return watch.endsWithin(wait); },
                    backgroundWorkShouldEnd, poll);
                if (confirmation != wire::StartConfirmation::ended)
                    return {confirmation, std::nullopt};
                // One that listened, handed the links on and ended before it was asked took them all the
                // same.
                if (!mark.isEmpty() && deliveryMarkKept(path, mark))
                    return {wire::StartConfirmation::taken, std::nullopt};
                return {confirmation, failureOf(program)};
            },
            [name, confirm](const StartOutcome& outcome) { (*confirm)(startFailure(name, outcome)); });
    } catch (const std::system_error& error) {
        // No thread to wait on it (the system is out of them): the program was started with its links, and
        // has them from its start as one that never listens would; the helper goes on.
        logSink().write(
            QStringLiteral("host"), QStringLiteral("events"), LogLevel::Error,
            QStringLiteral("could not wait for %1 to take its links (%2); it has them from its start")
                .arg(name, QString::fromLocal8Bit(error.what())));
        (*confirm)(std::nullopt);
    }
}

QString eventSocketPath(const QString& bundleIdentifier) {
    const QString name = QString::fromStdString(wire::eventSocketName(bundleIdentifier.toStdString()));
    if (name.isEmpty())
        return {};
    return socketPath(hostRuntimeDirectory() + QLatin1Char('/') + name, QStringLiteral("corvane-") + name);
}

QString instanceLockPath(const QString& bundleIdentifier) {
    const QString socket = eventSocketPath(bundleIdentifier);
    return socket.isEmpty() ? QString() : socket + QStringLiteral(".lock");
}

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const QString& bundleIdentifier) {
    const QString path = instanceLockPath(bundleIdentifier);
    if (path.isEmpty())
        throw SystemError::fromErrno(QStringLiteral("no instance lock for \"%1\"").arg(bundleIdentifier),
                                     EINVAL);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        throw SystemError::fromErrno(QStringLiteral("could not open %1").arg(path), error);
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return nullptr;
    throw SystemError::fromErrno(QStringLiteral("could not lock %1").arg(path), error);
}

InstanceLock::~InstanceLock() {
    ::close(fd_); // gives the lock up
}

QByteArray encodeAppleEvents(const std::vector<AppleEvent>& events, const QString& deliveryID) {
    std::vector<wire::Event> list;
    for (const AppleEvent& event : events)
        list.push_back(toWire(event));
    return QByteArray::fromStdString(wire::encode(list, deliveryID.toStdString()));
}

std::optional<DeliveredEvents> decodeDeliveredEvents(const QByteArray& bytes) {
    const auto handOver =
        wire::decodeHandOver(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!handOver)
        return std::nullopt;
    DeliveredEvents delivered;
    for (const wire::Event& event : handOver->events)
        delivered.events.push_back(fromWire(event));
    delivered.deliveryID = QString::fromStdString(handOver->deliveryID);
    return delivered;
}

std::optional<std::vector<AppleEvent>> decodeAppleEvents(const QByteArray& bytes) {
    auto delivered = decodeDeliveredEvents(bytes);
    if (!delivered)
        return std::nullopt;
    return std::move(delivered->events);
}

bool deliverToRunningApplication(const QString& bundleIdentifier, const std::vector<AppleEvent>& events,
                                 const QString& deliveryID, int answerTimeoutMs) {
    const QString path = eventSocketPath(bundleIdentifier);
    if (path.isEmpty() || !isSocketFile(path))
        return false;
    const QByteArray line = encodeAppleEvents(events, deliveryID) + '\n';
    return wire::taken(wire::handOver(QFile::encodeName(path).toStdString(),
                                      std::string_view(line.constData(), std::size_t(line.size())),
                                      answerTimeoutMs));
}

DeliveredEvents takeLaunchEvents() {
    if (!qEnvironmentVariableIsSet(kLaunchEventsVariable))
        return {};
    const QByteArray bytes = qgetenv(kLaunchEventsVariable);
    qunsetenv(kLaunchEventsVariable);
    return decodeDeliveredEvents(bytes).value_or(DeliveredEvents{});
}

qint32 eventSenderPID() {
    const qint32 chosen = senderOverride.load();
    return chosen > 0 ? chosen : static_cast<qint32>(::getpid());
}

void setEventSenderPID(qint32 pid) {
    senderOverride.store(pid);
}

QStringList linkArguments(const QList<QUrl>& urls, const QStringList& writtenLinks) {
    const QStringList texts = linkTexts(urls, writtenLinks);
    QStringList arguments;
    for (qsizetype i = 0; i < urls.size(); ++i)
        if (isUsableLink(urls[i]))
            arguments.append(texts[i]);
    return arguments;
}

EventListener::EventListener(std::function<void(const AppleEvent&)> onEvent)
    : onEvent_(std::move(onEvent)) {}

EventListener::~EventListener() {
    stop();
}

bool EventListener::isListening() const {
    return server_ && server_->isListening();
}

EventListener::StartResult EventListener::fail(const QString& error) {
    error_ = error;
    server_.reset();
    lock_.reset();
    return StartResult::failed;
}

EventListener::StartResult EventListener::start(const QString& bundleIdentifier) {
    stop();
    error_.clear();
    const QString path = eventSocketPath(bundleIdentifier);
    if (path.isEmpty())
        return fail(
            QStringLiteral("\"%1\" is not a bundle identifier that names a socket").arg(bundleIdentifier));
    try {
        lock_ = InstanceLock::tryAcquire(bundleIdentifier);
    } catch (const SystemError& error) {
        return fail(error.description());
    }
    if (!lock_)
        return StartResult::anotherInstanceRuns;
    // The lock is ours, so a socket at the path is what an earlier copy left behind when it ended.
    if (isSocketFile(path)) {
        // A copy that ends as asked removes it: this one was killed, or crashed.
        logSink().write(QStringLiteral("host"), QStringLiteral("events"), LogLevel::Default,
                        QStringLiteral("an earlier copy ended without closing %1 (it was killed, or crashed): "
                                       "senders it held unanswered hand their links to this copy")
                            .arg(path));
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            const int error = errno;
            return fail(
                SystemError::fromErrno(QStringLiteral("could not remove the old socket %1").arg(path), error)
                    .description());
        }
    } else if (QFileInfo::exists(path)) {
        return fail(QStringLiteral("%1 is in the way of the event socket").arg(path));
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path))
        return fail(QStringLiteral("could not listen at %1: %2").arg(path, server->errorString()));
    path_ = path;
    inode_ = inodeOf(path);
    marksPath_ = deliveryMarksPath(path);
    loadDeliveryMarks();
    QLocalServer* raw = server.get();
    QObject::connect(raw, &QLocalServer::newConnection, raw, [this, raw] {
        while (QLocalSocket* connection = raw->nextPendingConnection())
            adopt(connection);
    });
    server_ = std::move(server);
    return StartResult::listening;
}

void EventListener::adopt(QLocalSocket* connection) {
    connections_.removeAll(nullptr);
    connections_.append(connection);
    QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    QObject::connect(connection, &QLocalSocket::readyRead, connection,
                     [this, connection] { answer(connection); });
}

// The answer goes only after the events are handled: a sender that hears none hands them over again.
void EventListener::answer(QLocalSocket* connection) {
    if (!connection->canReadLine()) {
        if (connection->bytesAvailable() > kMaxEventLine)
            connection->abort();
        return;
    }
    const QByteArray line = connection->readLine().chopped(1);
    // Its line is read: from now on the connection waits for its answer, which an ending listener still
    // gives.
    connections_.removeAll(connection);
    if (line.size() > kMaxEventLine) {
        connection->abort();
        return;
    }
    const auto delivered = decodeDeliveredEvents(line);
    if (!delivered) {
        reply(connection, wire::kUndecodableAnswer);
        return;
    }
    handOn(*delivered, [connection = QPointer<QLocalSocket>(connection)] {
        if (connection)
            reply(connection, wire::kHandledAnswer);
    });
}

void EventListener::deliver(const DeliveredEvents& delivered) {
    handOn(delivered, {});
}

void EventListener::handOn(const DeliveredEvents& delivered, std::function<void()> whenHandedOn) {
    const QString& mark = delivered.deliveryID;
    if (!mark.isEmpty()) {
        if (std::find(delivered_.begin(), delivered_.end(), mark) != delivered_.end()) {
            if (whenHandedOn)
                whenHandedOn();
            return;
        }
        // A repeat that arrives while the events are still being handed on is answered with them: answered
        // at once, its sender would count on events that a program ending meanwhile never handed on.
        if (const auto held = held_.find(mark); held != held_.end()) {
            if (whenHandedOn)
                held->second.push_back(std::move(whenHandedOn));
            return;
        }
        held_[mark];
    }
    // Kept on file and answered once the events and whatever holds their answer are done.
    std::shared_ptr<void> handedOn = std::make_shared<WhenLetGo>(
        [this, listener = std::weak_ptr<bool>(alive_), mark, whenHandedOn = std::move(whenHandedOn)] {
            if (!onMainThread())
                return;
            std::vector<std::function<void()>> repeats;
            if (!mark.isEmpty() && !listener.expired())
                repeats = release(mark);
            if (whenHandedOn)
                whenHandedOn();
            for (const auto& answerRepeat : repeats)
                answerRepeat();
            if (!listener.expired())
                handOnEnded();
        });
    ++handingOn_;
    const AnswerBeingHandedOn beingHandedOn(handedOn);
    handedOn.reset();
    const auto onEvent = onEvent_;
    for (std::size_t index = 0; index < delivered.events.size(); ++index) {
        EventBeingHandedOn eventBeingHandedOn(delivered, index, *this);
        onEvent(delivered.events[index]);
    }
}

void EventListener::handOnEnded() {
    if (--handingOn_ == 0 && afterHandingOn_) {
        logSink().write(QStringLiteral("host"), QStringLiteral("events"), LogLevel::Default,
                        QStringLiteral("ending with every sender answered"));
        mainQueue().async([then = std::exchange(afterHandingOn_, {})] { then(); });
    }
}

void EventListener::whenHandedOn(int patienceMs, std::function<void()> then) {
    if (handingOn_ == 0) {
        then();
        return;
    }
    afterHandingOn_ = std::move(then);
    QTimer::singleShot(patienceMs, [this, patienceMs, listener = std::weak_ptr<bool>(alive_)] {
        if (!listener.expired())
            if (auto then = std::exchange(afterHandingOn_, {})) {
                logSink().write(QStringLiteral("host"), QStringLiteral("events"), LogLevel::Default,
                                QStringLiteral("ending with %1 sender(s) unanswered after %2 s: their links "
                                               "go to the next copy")
                                    .arg(handingOn_)
                                    .arg(patienceMs / 1000.0));
                then();
            }
    });
}

// The events under `mark` are handed on: from now on it is remembered, and kept on file, as such. The
// answers of the repeats that waited for them.
std::vector<std::function<void()>> EventListener::release(const QString& mark) {
    auto held = held_.extract(mark);
    remember(mark);
    if (held.empty())
        return {};
    return std::move(held.mapped());
}

void EventListener::remember(const QString& mark) {
    delivered_.push_back(mark);
    if (delivered_.size() > kRememberedDeliveries)
        delivered_.pop_front();
    keepDeliveryMark(mark);
}

// The marks handed on are kept on file as well, for the copy that follows: a program that ends between
// handing events on and answering (or before its starter confirmed them) leaves their senders to hand them
// over again, to that copy. Only the instance writes the file.
void EventListener::loadDeliveryMarks() {
    QFile file(marksPath_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            delivered_.push_back(QString::fromLatin1(line));
    while (delivered_.size() > kRememberedDeliveries)
        delivered_.pop_front();
    marksOnFile_ = delivered_.size();
}

void EventListener::keepDeliveryMark(const QString& mark) {
    if (marksPath_.isEmpty())
        return;
    // Written anew from the marks remembered now and then, so that the file stays small: only those handed
    // on, this one the latest among them, never one whose events are still being handed on.
    if (marksOnFile_ >= 2 * kRememberedDeliveries) {
        QSaveFile file(marksPath_);
        if (file.open(QIODevice::WriteOnly)) {
            for (const QString& kept : delivered_)
                file.write(kept.toLatin1() + '\n');
            if (file.commit())
                marksOnFile_ = delivered_.size();
        }
        return;
    }
    QFile file(marksPath_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(mark.toLatin1() + '\n') > 0)
        ++marksOnFile_;
}

// Senders already taken are answered: their lines are read (waited for a moment) and handled while the
// program can still handle them. One whose line does not come in time is closed without an answer, and so
// hands its events over again to the next copy; so is one whose answer is still held when the listener
// stops (its connection goes with the server).
void EventListener::drain() {
    QElapsedTimer waited;
    waited.start();
    for (const QPointer<QLocalSocket>& connection : std::exchange(connections_, {})) {
        while (connection && connection->state() == QLocalSocket::ConnectedState &&
               !connection->canReadLine() && waited.elapsed() < kDrainPatienceMs)
            connection->waitForReadyRead(int(kDrainPatienceMs - waited.elapsed()));
        if (connection && connection->canReadLine()) {
            answer(connection); // now, or once what its events started has them
            continue;
        }
        if (connection && connection->state() == QLocalSocket::ConnectedState)
            connection->abort();
    }
}

void EventListener::stopAccepting() {
    if (!server_)
        return;
    while (QLocalSocket* connection = server_->nextPendingConnection())
        adopt(connection);
    server_->close();
    // Remove the file only while it is still the socket this listener made.
    if (!path_.isEmpty() && inode_ != 0 && inodeOf(path_) == inode_)
        ::unlink(QFile::encodeName(path_).constData());
    inode_ = 0;
    drain();
}

void EventListener::stop() {
    stopAccepting();
    server_.reset();
    path_.clear();
    marksPath_.clear();
    lock_.reset(); // last, so the next copy finds the socket file gone
}

} // namespace host
