#include "CorvaneCore/Foundation/JSONCoding.h"
#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneCore/Routing/RecentLinks.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QDateTime start(QDate(2026, 5, 1), QTime(9, 30, 0), QTimeZone::utc());

RecentLink makeLink(const QString& url, int index = 0) {
    RecentLink link;
    link.id = QUuid::createUuid();
    link.date = start.addSecs(index);
    link.url = url;
    return link;
}

RecentLink fullLink() {
    return RecentLink{QUuid::fromString(QStringLiteral("0b9e8c5a-1f2d-4e3c-9a7b-6c5d4e3f2a1b")),
                      start,
                      "https://example.com/a",
                      QString("com.apple.mail"),
                      QString("Mail"),
                      QString("com.google.Chrome"),
                      QString("Google Chrome"),
                      QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555")),
                      QString("Work"),
                      true};
}

void writeFile(const QByteArray& bytes) {
    Corvane::ensureSupportDirectory();
    QFile file(Corvane::recentLinksURL());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path = Corvane::recentLinksURL()) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the file's modification time to `seconds` after the epoch, as another writer's change would.
void setModificationTime(qint64 seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Corvane::recentLinksURL()).constData(), times, 0), 0);
}

QByteArray encodeLinks(const std::vector<RecentLink>& links) {
    QJsonArray array;
    for (const RecentLink& link : links)
        array.append(link.toJson());
    return JSONEncoder::corvane().encode(array);
}

TEST(RecentLink, JsonFormWritesEveryKeyAndLeavesOutNone) {
    EXPECT_EQ(JSONEncoder::corvane().encode(fullLink().toJson()),
              QByteArray("{\n"
                         "  \"date\" : \"2026-05-01T09:30:00Z\",\n"
                         "  \"id\" : \"0B9E8C5A-1F2D-4E3C-9A7B-6C5D4E3F2A1B\",\n"
                         "  \"ruleID\" : \"11111111-2222-3333-4444-555555555555\",\n"
                         "  \"ruleName\" : \"Work\",\n"
                         "  \"sourceBundleID\" : \"com.apple.mail\",\n"
                         "  \"sourceName\" : \"Mail\",\n"
                         "  \"targetBundleID\" : \"com.google.Chrome\",\n"
                         "  \"targetName\" : \"Google Chrome\",\n"
                         "  \"targetWasMissing\" : true,\n"
                         "  \"url\" : \"https:\\/\\/example.com\\/a\"\n"
                         "}"));
    EXPECT_EQ(RecentLink::fromJson(fullLink().toJson()), fullLink());

    RecentLink bare = makeLink("https://example.com");
    const QJsonObject json = bare.toJson();
    EXPECT_EQ(json.keys(), QStringList({"date", "id", "targetWasMissing", "url"}));
    EXPECT_EQ(RecentLink::fromJson(json), bare);
    EXPECT_EQ(qHash(RecentLink::fromJson(json)), qHash(bare));
}

TEST(RecentLink, RequiredKeysAndTypesAreEnforced) {
    const QJsonObject good = fullLink().toJson();
    for (const char* key : {"id", "date", "url", "targetWasMissing"}) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_THROW(RecentLink::fromJson(missing), JSONDecodingError) << key;
    }
    const std::vector<std::pair<const char*, QJsonValue>> mistyped{
        {"id", "not-a-uuid"}, {"date", "2026-05-01 09:30"}, {"url", 3},        {"targetWasMissing", "no"},
        {"ruleID", "x"},      {"sourceName", false},        {"ruleName", 1.5},
    };
    for (const auto& [key, value] : mistyped) {
        QJsonObject bad = good;
        bad.insert(key, value);
        EXPECT_THROW(RecentLink::fromJson(bad), JSONDecodingError) << key;
    }
    QJsonObject lenient = good;
    lenient.insert("sourceName", QJsonValue::Null);
    lenient.insert("somethingNew", 1);
    lenient.insert("id", "0b9e8c5a-1f2d-4e3c-9a7b-6c5d4e3f2a1b");
    const RecentLink read = RecentLink::fromJson(lenient);
    EXPECT_EQ(read.sourceName, std::nullopt);
    EXPECT_EQ(read.id, fullLink().id);
}

TEST(RecentLink, DisplayOfWebLinks) {
    struct Case {
        const char* url;
        const char* host;
        const char* path;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"http://localhost:8080/api/v1?q=1#top", "localhost", ":8080/api/v1?q=1#top"},
             {"https://example.com/", "example.com", ""},
             {"https://example.com", "example.com", ""},
             {"https://EXAMPLE.com/Docs", "EXAMPLE.com", "/Docs"},
             {"https://ex%41mple.com/a", "ex%41mple.com", "/a"},
             {"https://user:pw@example.com:99/x", "example.com", ":99/x"},
             {"http://[::1]:8080/x", "[::1]", ":8080/x"},
             {"mailto:someone@example.com", "mailto:someone@example.com", ""},
         }) {
        const RecentLink link = makeLink(c.url);
        EXPECT_EQ(link.displayHost(), c.host) << c.url;
        EXPECT_EQ(link.displayPath(), c.path) << c.url;
        EXPECT_FALSE(link.isLocalFile()) << c.url;
    }
}

TEST(RecentLink, DisplayPathStartsWhereTheHostEndsNotWhereItsTextFirstOccurs) {
    // The host's text also stands earlier in the link: in the scheme, or in the user part.
    EXPECT_EQ(makeLink("http://http/docs").displayPath(), "/docs");
    EXPECT_EQ(makeLink("https://example.com@example.com/login").displayPath(), "/login");
    EXPECT_EQ(makeLink("https://me:example.com@example.com:8443/").displayPath(), ":8443/");
    EXPECT_EQ(makeLink("https://com/x").displayHost(), "com");
}

TEST(RecentLink, DisplayOfFileLinks) {
    test::TemporaryHome home;
    const QString homeURL = QUrl::fromLocalFile(home.path()).toString();
    RecentLink inFolder = makeLink(homeURL + "/Documents/My%20Notes.html");
    EXPECT_TRUE(inFolder.isLocalFile());
    EXPECT_EQ(inFolder.displayHost(), "My Notes.html");
    EXPECT_EQ(inFolder.displayPath(), "  in ~/Documents/");

    RecentLink inHome = makeLink(homeURL + "/page.html");
    EXPECT_EQ(inHome.displayHost(), "page.html");
    EXPECT_EQ(inHome.displayPath(), "  in ~/");

    RecentLink elsewhere = makeLink("file:///Volumes/Backup/site/index.html");
    EXPECT_EQ(elsewhere.displayHost(), "index.html");
    EXPECT_EQ(elsewhere.displayPath(), "  in /Volumes/Backup/site/");

    // A folder whose name merely begins like the home folder is not under it.
    RecentLink sibling = makeLink(homeURL + "-other/a.html");
    EXPECT_EQ(sibling.displayPath(), "  in " + home.path() + "-other/");
}

TEST(RecentLink, TextThatIsNotALink) {
    const RecentLink link = makeLink("not a link");
    EXPECT_EQ(link.displayHost(), "not a link");
    EXPECT_EQ(link.displayPath(), "");
    EXPECT_FALSE(link.isLocalFile());
}

class RecentLinksStoreTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
};

TEST_F(RecentLinksStoreTest, RecordWritesNewestFirstAndAnotherStoreReadsIt) {
    RecentLinksStore writer;
    EXPECT_TRUE(writer.links().empty());
    RecentLink first = makeLink("https://a.example/x", 0);
    first.date = first.date.addMSecs(750); // stored with whole seconds
    writer.record(first);
    writer.record(makeLink("https://a.example/x", 5));
    ASSERT_EQ(writer.links().size(), 2u);
    EXPECT_EQ(writer.links()[1], first);
    EXPECT_NE(writer.links()[0].id, writer.links()[1].id);
    EXPECT_FALSE(writer.reloadIfChanged());

    RecentLinksStore reader;
    ASSERT_EQ(reader.links().size(), 2u);
    EXPECT_EQ(reader.links()[0], writer.links()[0]);
    EXPECT_EQ(reader.links()[1].date, start);
    EXPECT_FALSE(reader.reloadIfChanged());
}

TEST_F(RecentLinksStoreTest, KeepsTheNewest200) {
    std::vector<RecentLink> many;
    for (int i = 0; i < 250; ++i)
        many.push_back(makeLink(QString("https://example.com/%1").arg(i), -i));
    writeFile(encodeLinks(many));

    RecentLinksStore store;
    EXPECT_EQ(store.links().size(), 250u); // a hand-edited file is kept whole until the next record
    const RecentLink newest = makeLink("https://example.com/new", 1);
    store.record(newest);
    ASSERT_EQ(store.links().size(), 200u);
    EXPECT_EQ(store.links().front(), newest);
    EXPECT_EQ(store.links().back().url, "https://example.com/198");

    store.record(makeLink("https://example.com/newer", 2));
    ASSERT_EQ(store.links().size(), 200u);
    EXPECT_EQ(store.links()[1], newest);
    EXPECT_EQ(store.links().back().url, "https://example.com/197");
    EXPECT_EQ(RecentLinksStore().links(), store.links());
}

TEST_F(RecentLinksStoreTest, ReloadsOnlyWhenTheFileChanges) {
    writeFile(encodeLinks({makeLink("https://one.example")}));
    setModificationTime(1'700'000'000);
    RecentLinksStore store;
    ASSERT_EQ(store.links().size(), 1u);
    EXPECT_FALSE(store.reloadIfChanged());

    setModificationTime(1'700'000'060);
    EXPECT_TRUE(store.reloadIfChanged());
    EXPECT_FALSE(store.reloadIfChanged());

    QFile::remove(Corvane::recentLinksURL());
    EXPECT_TRUE(store.reloadIfChanged());
    EXPECT_TRUE(store.links().empty());
    EXPECT_FALSE(store.reloadIfChanged());
}

TEST_F(RecentLinksStoreTest, AnEntryMissingARequiredKeyEmptiesTheHistoryUntilTheFileChanges) {
    QJsonObject broken = makeLink("https://two.example").toJson();
    broken.remove("targetWasMissing");
    QJsonArray array{makeLink("https://one.example").toJson(), broken};
    writeFile(JSONEncoder::corvane().encode(array));
    setModificationTime(1'700'000'000);

    RecentLinksStore store;
    EXPECT_TRUE(store.links().empty());
    EXPECT_FALSE(store.reloadIfChanged()); // not read again

    writeFile(encodeLinks({makeLink("https://one.example")}));
    setModificationTime(1'700'000'100);
    EXPECT_TRUE(store.reloadIfChanged());
    EXPECT_EQ(store.links().size(), 1u);
}

TEST_F(RecentLinksStoreTest, AnUnreadableFileIsKeptAsideBeforeItIsReplaced) {
    writeFile("{ this is not the history");
    RecentLinksStore store;
    EXPECT_TRUE(store.links().empty());
    const RecentLink link = makeLink("https://example.com/after");
    store.record(link);
    EXPECT_EQ(readFile(Corvane::recentLinksURL() + ".unreadable"), QByteArray("{ this is not the history"));
    EXPECT_EQ(RecentLinksStore().links(), std::vector<RecentLink>{link});

    // Only the unreadable version is kept aside, not later good ones.
    QFile::remove(Corvane::recentLinksURL() + ".unreadable");
    store.record(makeLink("https://example.com/again"));
    EXPECT_FALSE(QFile::exists(Corvane::recentLinksURL() + ".unreadable"));
}

TEST_F(RecentLinksStoreTest, ClearLeavesAnEmptyArrayThatOthersTakeIn) {
    RecentLinksStore creator;
    creator.record(makeLink("https://example.com"));
    setModificationTime(1'700'000'000);
    RecentLinksStore other;
    ASSERT_EQ(other.links().size(), 1u);

    creator.clear();
    EXPECT_EQ(readFile(), QByteArray("[]"));
    EXPECT_TRUE(creator.links().empty());
    EXPECT_TRUE(other.reloadIfChanged());
    EXPECT_TRUE(other.links().empty());
}

TEST_F(RecentLinksStoreTest, AFailedWriteIsLoggedAndKeepsTheChangeInMemory) {
    test::LogCapture log;
    QDir().mkpath(home.file("Library/Application Support"));
    QFile blocker(Corvane::supportDirectory()); // a file where the support folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    RecentLinksStore store;
    store.record(makeLink("https://example.com"));
    EXPECT_EQ(store.links().size(), 1u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].category, "helper");
    EXPECT_EQ(log.lines()[0].level, host::LogLevel::Error);
    EXPECT_TRUE(log.lines()[0].message.startsWith("could not write recent links: "))
        << log.lines()[0].message.toStdString();
}

} // namespace
