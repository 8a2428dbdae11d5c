// The record store's promises on both engines: the folder of table files and a catalogue on
// a PostgreSQL server (a throwaway cluster of this test's own). Each case runs alike on each
// engine; the orders are also compared between the engines record for record.
#include "scratchserver.h"
#include "store/errors.h"
#include "store/keytext.h"
#include "store/ordermaker.h"
#include "store/serverdatabase.h"
#include "store/servertable.h"
#include "store/store.h"
#include "store/table.h"
#include "store/upgrademanager.h"
#include "testsupport.h"

#include <QProcess>
#include <QSet>
#include <QTest>

#include <libpq-fe.h>

#include <algorithm>
#include <map>

using namespace sv;
using namespace Qt::StringLiterals;

namespace {

// One station: its connection and a handle per table it opened.
template <class Connection, class Handle> struct Station
{
    std::unique_ptr<Connection> db;
    std::map<TableId, std::unique_ptr<Handle>> tables;

    Handle &table(TableId id)
    {
        auto &slot = tables[id];
        if (!slot)
            slot = std::make_unique<Handle>(*db, tableDef(id), tableDef(id).prefix);
        return *slot;
    }
    bool open(TableId id) { return table(id).open(); }
};

// Both engines are reached through the same table handle; only the connection differs.
using FileStation = Station<Database, Table>;
using ServerStation = Station<Database, Table>;

struct FileCatalogue
{
    test::Workspace workspace;
    std::unique_ptr<FileStation> station()
    {
        auto s = std::make_unique<FileStation>();
        s->db = std::make_unique<Database>(workspace.path());
        return s;
    }
};

struct ServerCatalogue
{
    QString url;
    test::Workspace workspace; // the station's own files: none of the catalogue's
    std::unique_ptr<ServerStation> station()
    {
        auto s = std::make_unique<ServerStation>();
        s->db = std::make_unique<Database>(workspace.path(), std::make_unique<ServerDatabase>(url));
        return s;
    }
};

test::ScratchServer &server()
{
    static test::ScratchServer instance;
    return instance;
}

// The artists the orders are tried on: case, accents and shared leading values.
const QStringList Artists{u"björk"_s,  u"BJORK"_s,  u"Bjorka"_s, u"abba"_s,   u"ABBA"_s,
                          u"Élodie"_s, u"elodie"_s, u"Zappa"_s,  u"zz top"_s, u""_s};

template <class Handle>
bool addSong(Handle &songs, qint64 id, const QString &artist, const QString &title,
             qint64 chart = 0)
{
    Record &r = songs.buffer();
    r.clear();
    r.setNumber(mus::ID, id);
    r.setText(mus::Artist, artist);
    r.setText(mus::Title, title);
    r.setNumber(mus::ChartNumber, chart);
    r.setText(mus::Style, id % 3 == 0 ? u"rock"_s : u"Pop"_s);
    r.setNumber(mus::Rating, id % 4);
    r.setNumber(mus::BeatsPerMinute, 90 + id % 5);
    r.setNumber(mus::CategoryID, id % 4);
    r.setNumber(mus::AlbumID, id % 5);
    r.setNumber(mus::FileNumber, id % 6);
    r.setNumber(mus::TrackNumber, id % 9);
    r.setText(mus::Side, id % 2 ? u"A"_s : u"b"_s);
    r.setText(mus::Mix, id % 2 ? u"Club Mix"_s : QString());
    r.setText(mus::UserDefinedKeyField, id % 3 ? u"Ünder"_s : QString());
    return songs.add();
}

// A catalogue of songs with many equal leading values, more than one page of each.
template <class Handle> bool fillSongs(Handle &songs, int count)
{
    for (int i = 1; i <= count; ++i) {
        if (!addSong(songs, i, Artists.at(i % Artists.size()), u"Song %1"_s.arg(i % 7),
                     i % 3 == 0 ? 0 : i % 11))
            return false;
    }
    return true;
}

template <class Handle> QList<qint64> walkIds(Handle &table, bool forward)
{
    QList<qint64> ids;
    while (forward ? table.next() : table.previous())
        ids.append(table.buffer().number(mus::ID));
    return ids;
}

// Runs a case on the engine the row names.
template <class Case> void onEngine(Case &&run)
{
    QFETCH(QString, engine);
    if (engine == u"files") {
        FileCatalogue catalogue;
        run(catalogue);
        return;
    }
    if (!server().installed())
        QSKIP(qPrintable(server().skipReason()));
    static int databases = 0;
    ServerCatalogue catalogue{server().createDatabase(u"case%1"_s.arg(++databases))};
    QVERIFY2(!catalogue.url.isEmpty(), qPrintable(server().error()));
    run(catalogue);
}

template <class Catalogue> bool createTables(Catalogue &catalogue, const QList<TableId> &tables)
{
    auto s = catalogue.station();
    for (TableId id : tables) {
        if (!s->table(id).create())
            return false;
    }
    return true;
}

} // namespace

class TestPgStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (server().installed())
            QVERIFY2(server().start(), qPrintable(server().error()));
    }

    void engines_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("files") << u"files"_s;
        QTest::newRow("server") << u"server"_s;
    }

    // Keys compare text without case or accents; unique keys refuse a duplicate with 40 and
    // take a blank value any number of times; optional keys leave blank records out.
    void keys_data() { engines_data(); }
    void keys()
    {
        onEngine([](auto &catalogue) {
            QVERIFY(createTables(catalogue, {TableId::Songs, TableId::Categories}));
            auto s = catalogue.station();
            QVERIFY2(s->open(TableId::Songs), qPrintable(errorText()));
            QVERIFY2(s->open(TableId::Categories), qPrintable(errorText()));
            auto &songs = s->table(TableId::Songs);
            QVERIFY(addSong(songs, 1, u"Björk"_s, u"Army of Me"_s, 3));
            QVERIFY(addSong(songs, 2, u"Bjork"_s, u"Hyperballad"_s));
            QVERIFY(addSong(songs, 3, u"Bjorka"_s, u"Anything"_s, 1));

            songs.buffer().clear();
            songs.buffer().setText(mus::Artist, u"BJÖRK"_s);
            songs.buffer().setText(mus::Title, u"ARMY OF ME"_s);
            songs.buffer().setText(mus::Mix, u"club MIX"_s);
            QVERIFY2(songs.get(mus::SongsByArtist), qPrintable(errorText()));
            QCOMPARE(songs.buffer().number(mus::ID), 1);
            songs.buffer().setText(mus::Title, u"Nothing"_s);
            QVERIFY(!songs.get(mus::SongsByArtist));
            QCOMPARE(errorCode(), err::RecordNotFound);

            // An accented word sorts right after its plain spelling.
            songs.set(mus::SongsByArtist);
            QCOMPARE(walkIds(songs, true), (QList<qint64>{2, 1, 3}));
            // The song never charted is not in the chart order.
            songs.set(mus::SongsByChartNumber);
            QCOMPARE(walkIds(songs, true), (QList<qint64>{3, 1}));
            songs.set(mus::SongsByChartNumber);
            QCOMPARE(walkIds(songs, false), (QList<qint64>{1, 3}));

            auto &categories = s->table(TableId::Categories);
            const auto addCategory = [&](qint64 id, const QString &name) {
                categories.buffer().clear();
                categories.buffer().setNumber(cat::CategoryID, id);
                categories.buffer().setText(cat::Category, name);
                return categories.add();
            };
            QVERIFY(addCategory(1, u"électro"_s));
            QVERIFY(addCategory(2, u""_s));
            QVERIFY(addCategory(3, u""_s)); // blank: outside the optional unique key
            categories.buffer().setText(cat::Category, u"ÉLECTRO"_s);
            QVERIFY(categories.duplicate(cat::KeyCategory) ==
                    std::decay_t<decltype(categories)>::Found::Yes);
            QVERIFY(!addCategory(4, u"Électro"_s));
            QCOMPARE(errorCode(), err::DuplicateKey);
            QVERIFY(!addCategory(1, u"Jazz"_s)); // the primary key
            QCOMPARE(errorCode(), err::DuplicateKey);
            QCOMPARE(categories.records(), 3);
        });
    }

    // Pages of every key's order, both ways, across runs of equal leading values longer than
    // a page; turning round mid-walk and starting at values or on a record.
    void paging_data() { engines_data(); }
    void paging()
    {
        onEngine([](auto &catalogue) {
            QVERIFY(createTables(catalogue, {TableId::Songs}));
            auto s = catalogue.station();
            QVERIFY2(s->open(TableId::Songs), qPrintable(errorText()));
            auto &songs = s->table(TableId::Songs);
            QVERIFY2(fillSongs(songs, 230), qPrintable(errorText()));
            const TableDef &def = tableDef(TableId::Songs);
            for (int key = 0; key < def.keys.size(); ++key) {
                if constexpr (std::is_same_v<std::decay_t<decltype(songs)>, Table>) {
                    if (def.keys.at(key).onDemand) {
                        OrderMaker maker(songs, key);
                        while (!maker.isFinished())
                            QTest::qWait(5);
                        QVERIFY(maker.succeeded());
                    }
                }
                songs.set(key);
                const QList<qint64> forward = walkIds(songs, true);
                QCOMPARE(errorCode(), err::RecordNotAvailable);
                songs.set(key);
                QList<qint64> backward = walkIds(songs, false);
                std::reverse(backward.begin(), backward.end());
                QCOMPARE(backward, forward);
                QVERIFY2(forward.size() > 100, qPrintable(def.keys.at(key).name));
                QCOMPARE(QSet<qint64>(forward.begin(), forward.end()).size(), forward.size());

                // Turned round after 90 records: the one before the current comes next.
                songs.set(key);
                for (int i = 0; i < 90; ++i)
                    QVERIFY(songs.next());
                QVERIFY(songs.previous());
                QCOMPARE(songs.buffer().number(mus::ID), forward.at(88));
                // Stood on a record, a read either way returns it.
                const RecordPosition stood = songs.position();
                QVERIFY(songs.reset(key, stood));
                QVERIFY(songs.previous());
                QCOMPARE(songs.buffer().number(mus::ID), forward.at(88));
                QVERIFY(songs.next());
                QCOMPARE(songs.buffer().number(mus::ID), forward.at(89));
            }
            // From values: the first record at or after them.
            songs.buffer().clear();
            songs.buffer().setText(mus::Artist, u"BJÖRK"_s);
            songs.setFrom(mus::SongsByArtist);
            QVERIFY(songs.next());
            QCOMPARE(foldText(songs.buffer().text(mus::Artist)), u"BJORK"_s);
            QCOMPARE(songs.buffer().text(mus::Artist), u"björk"_s);
        });
    }

    // A view's walks on both engines: pages of named fields in every order both ways, a
    // range, filters served by an index (a key range, the full-text index) or tested on
    // every record, a scan, and what it learnt forgotten once another station changes the
    // table (also by a delete).
    void views_data() { engines_data(); }
    void views()
    {
        onEngine([](auto &catalogue) {
            QVERIFY(createTables(catalogue, {TableId::Songs}));
            auto s = catalogue.station();
            QVERIFY2(s->open(TableId::Songs), qPrintable(errorText()));
            Table &songs = s->table(TableId::Songs);
            QVERIFY2(fillSongs(songs, 230), qPrintable(errorText()));
            const TableDef &def = tableDef(TableId::Songs);
            const auto ids = [&](View &view, bool forward) {
                QList<qint64> read;
                const qsizetype idSlot = view.fields().indexOf(mus::ID);
                while (forward ? view.next() : view.previous())
                    read.append(idSlot >= 0 ? view.row().fields.at(idSlot).toLongLong()
                                            : songs.buffer().number(mus::ID));
                return read;
            };
            for (int key = 0; key < def.keys.size(); ++key) {
                OrderMaker maker(songs, key);
                while (!maker.isFinished())
                    QTest::qWait(5);
                songs.set(key);
                const QList<qint64> whole = walkIds(songs, true);
                View view(songs, key, QString());
                view.setFields({mus::ID, mus::Title});
                view.setWanted(7);
                QVERIFY2(view.open(), qPrintable(view.filterError()));
                view.set();
                QCOMPARE(ids(view, true), whole);
                view.set();
                QList<qint64> backward = ids(view, false);
                std::reverse(backward.begin(), backward.end());
                QCOMPARE(backward, whole);
            }

            // Held to the artists that fold to "ABBA", in title order within them.
            View abba(songs, mus::SongsByArtist, QString());
            abba.setRange(u"Abba"_s);
            QVERIFY(abba.open());
            abba.set();
            const QList<qint64> range = ids(abba, true);
            QCOMPARE(range.size(), 46);
            for (const qint64 id : range)
                QCOMPARE(Artists.at(id % Artists.size()).toUpper(), u"ABBA"_s);

            struct Case
            {
                QString filter;
                std::function<bool(qint64)> takes;
            };
            const QList<Case> cases{
                {u"MUS:Rating = 3 AND MUS:BeatsPerMinute > 92"_s,
                 [](qint64 id) { return id % 4 == 3 && 90 + id % 5 > 92; }},
                {u"SUB(UPPER(MUS:Artist),1,2) = UPPER('bj')"_s,
                 [](qint64 id) {
                     return Artists.at(id % Artists.size())
                         .startsWith(u"bj"_s, Qt::CaseInsensitive);
                 }},
                {u"INSTRING(UPPER('club'),UPPER(MUS:Mix),1,1) > 0"_s,
                 [](qint64 id) { return id % 2 == 1; }},
                {u"UPPER(MUS:Style) = 'ROCK'"_s, [](qint64 id) { return id % 3 == 0; }},
                {u"MUS:Title & '' = 'Song 3'"_s, [](qint64 id) { return id % 7 == 3; }},
                {u"UPPER(MUS:Style) = 'ROCK' AND MUS:Title & '' = 'Song 3'"_s,
                 [](qint64 id) { return id % 3 == 0 && id % 7 == 3; }},
            };
            for (const Case &c : cases) {
                QList<qint64> expected;
                songs.set(mus::SongsByArtist);
                for (const qint64 id : walkIds(songs, true)) {
                    if (c.takes(id))
                        expected.append(id);
                }
                View view(songs, mus::SongsByArtist, c.filter);
                view.setFields({mus::ID});
                QVERIFY2(view.open(), qPrintable(c.filter + u": "_s + view.filterError()));
                view.set();
                QCOMPARE(ids(view, true), expected);
                View scanned(songs, mus::SongsByArtist, c.filter);
                QVERIFY(scanned.open());
                View::Scan outcome = View::Scan::Going;
                while (outcome == View::Scan::Going)
                    outcome = scanned.scan([] { return true; });
                QCOMPARE(outcome, View::Scan::Known);
                scanned.set();
                QCOMPARE(ids(scanned, true), expected);
                std::vector<RecordPosition> positions;
                QVERIFY(view.matchingPositions(positions));
                QCOMPARE(qsizetype(positions.size()), expected.size());
            }

            // Another station deletes the first of a known result: the view finds out.
            View rated(songs, mus::SongsByArtist, u"MUS:Rating = 1"_s);
            QVERIFY(rated.open());
            while (rated.scan([] { return true; }) == View::Scan::Going) {
            }
            rated.set();
            QVERIFY(rated.next());
            const qint64 first = songs.buffer().number(mus::ID);
            auto other = catalogue.station();
            QVERIFY(other->open(TableId::Songs));
            Table &theirs = other->table(TableId::Songs);
            QVERIFY(theirs.reget(songs.position()));
            QVERIFY(theirs.remove());
            // The count is kept, not scanned, and follows the other station's delete.
            QCOMPARE(songs.records(), 229);
            rated.set();
            QVERIFY(rated.next());
            QVERIFY(songs.buffer().number(mus::ID) != first);
        });
    }

    // A table of an older structure version on the server is brought up to date when the
    // program opens it: every record, position and revision kept, fields it lacked blank,
    // the key texts of a field it lacked worked out, every order as before.
    void upgradeOnServer()
    {
        if (!server().installed())
            QSKIP(qPrintable(server().skipReason()));
        ServerCatalogue catalogue{server().createDatabase(u"upgrade"_s)};
        QVERIFY(createTables(catalogue, {TableId::Songs}));
        auto s = catalogue.station();
        QVERIFY(s->open(TableId::Songs));
        Table &songs = s->table(TableId::Songs);
        QVERIFY(fillSongs(songs, 120));
        // An order by the artist's key text, which the upgrade works out again.
        songs.set(mus::SongsByTitle);
        const QList<qint64> before = walkIds(songs, true);
        songs.close();
        ServerDatabase &server = *s->db->server();
        // As an older program left it: no Mix field, no artist key text, version one lower.
        QVERIFY(server.execute(u"ALTER TABLE \"Songvane\" DROP COLUMN \"Mix\""_s));
        QVERIFY(server.execute(u"ALTER TABLE \"Songvane\" DROP COLUMN \"k_Artist\""_s));
        QVERIFY(server.execute(
            u"UPDATE sv_structure SET version = version - 1 WHERE label = 'Songvane'"_s));
        QVERIFY(!songs.open());
        QCOMPARE(errorCode(), err::InvalidRecordDeclaration);
        UpgradeManager upgrades;
        upgrades.usingFile(tableDef(TableId::Songs), u"Songvane"_s, u"MUS"_s,
                           tableDef(TableId::Songs).version);
        QVERIFY2(upgrades.upgrade(songs), qPrintable(fileError()));
        QVERIFY2(songs.open(), qPrintable(errorText()));
        QCOMPARE(songs.records(), 120);
        songs.set(mus::SongsByTitle);
        QCOMPARE(walkIds(songs, true), before);
        songs.set(-1);
        QVERIFY(songs.next());
        QVERIFY(songs.buffer().text(mus::Mix).isEmpty());
        // New records go on above the highest position.
        const RecordPosition last = songs.lastPosition();
        QVERIFY(addSong(songs, 500, u"Abba"_s, u"Waterloo"_s));
        QVERIFY(songs.position() > last);
        // A newer version is refused, nothing changed.
        songs.close();
        QVERIFY(server.execute(
            u"UPDATE sv_structure SET version = version + 5 WHERE label = 'Songvane'"_s));
        QVERIFY(!upgrades.upgrade(songs));
        QCOMPARE(errorCode(), err::InvalidRecordDeclaration);
    }

    // The server orders every key exactly as the files do, record for record.
    void ordersAgree()
    {
        if (!server().installed())
            QSKIP(qPrintable(server().skipReason()));
        FileCatalogue files;
        ServerCatalogue onServer{server().createDatabase(u"agree"_s)};
        QVERIFY(!onServer.url.isEmpty());
        QVERIFY(createTables(files, {TableId::Songs}));
        QVERIFY(createTables(onServer, {TableId::Songs}));
        auto f = files.station();
        auto p = onServer.station();
        QVERIFY(f->open(TableId::Songs));
        QVERIFY(p->open(TableId::Songs));
        QVERIFY(fillSongs(f->table(TableId::Songs), 150));
        QVERIFY(fillSongs(p->table(TableId::Songs), 150));
        const TableDef &def = tableDef(TableId::Songs);
        for (int key = 0; key < def.keys.size(); ++key) {
            if (def.keys.at(key).onDemand) {
                OrderMaker maker(f->table(TableId::Songs), key);
                while (!maker.isFinished())
                    QTest::qWait(5);
                QVERIFY(maker.succeeded());
            }
            f->table(TableId::Songs).set(key);
            p->table(TableId::Songs).set(key);
            QCOMPARE(walkIds(p->table(TableId::Songs), true),
                     walkIds(f->table(TableId::Songs), true));
        }
    }

    // WATCH: another station's change fails the PUT with 89, its delete with 35, also when
    // it added a record with the same values in its place; unwatched writes go through.
    void watch_data() { engines_data(); }
    void watch()
    {
        onEngine([](auto &catalogue) {
            QVERIFY(createTables(catalogue, {TableId::Songs}));
            auto a = catalogue.station();
            auto b = catalogue.station();
            QVERIFY(a->open(TableId::Songs));
            QVERIFY(b->open(TableId::Songs));
            auto &mine = a->table(TableId::Songs);
            auto &theirs = b->table(TableId::Songs);
            QVERIFY(addSong(mine, 1, u"Abba"_s, u"Waterloo"_s));
            const RecordPosition position = mine.position();

            mine.watch();
            QVERIFY(mine.reget(position));
            QVERIFY(theirs.reget(position));
            theirs.buffer().setText(mus::Title, u"SOS"_s);
            QVERIFY(theirs.put());
            mine.buffer().setText(mus::Title, u"Mamma Mia"_s);
            QVERIFY(!mine.put());
            QCOMPARE(errorCode(), err::ChangedByAnotherStation);
            QVERIFY(!mine.remove());
            QCOMPARE(errorCode(), err::ChangedByAnotherStation);
            QVERIFY(mine.reget(position));
            QCOMPARE(mine.buffer().text(mus::Title), u"SOS"_s);

            // Read again under watch, it may be written.
            mine.watch();
            QVERIFY(mine.reget(position));
            mine.buffer().setText(mus::Title, u"Mamma Mia"_s);
            QVERIFY2(mine.put(), qPrintable(errorText()));

            // Deleted and added again with the same values by the other station.
            mine.watch();
            QVERIFY(mine.reget(position));
            QVERIFY(theirs.reget(position));
            QVERIFY(theirs.remove());
            QVERIFY(addSong(theirs, 1, u"Abba"_s, u"Mamma Mia"_s));
            QVERIFY(theirs.position() != position);
            QVERIFY(!mine.put());
            QCOMPARE(errorCode(), err::RecordNotFound);

            // Without watch the last writer wins.
            QVERIFY(mine.reget(theirs.position()));
            QVERIFY(theirs.reget(theirs.position()));
            theirs.buffer().setText(mus::Title, u"Fernando"_s);
            QVERIFY(theirs.put());
            mine.buffer().setText(mus::Title, u"Chiquitita"_s);
            QVERIFY(mine.put());
            QVERIFY(theirs.reget(theirs.position()));
            QCOMPARE(theirs.buffer().text(mus::Title), u"Chiquitita"_s);
        });
    }

    // LOGOUT over several tables is all or nothing; a duplicate inside it fails alone; a
    // second station waits for the tables and gives up with 32.
    void transactions_data() { engines_data(); }
    void transactions()
    {
        onEngine([](auto &catalogue) {
            QVERIFY(createTables(catalogue, {TableId::Songs, TableId::Categories}));
            auto a = catalogue.station();
            auto b = catalogue.station();
            for (auto *s : {a.get(), b.get()}) {
                QVERIFY(s->open(TableId::Songs));
                QVERIFY(s->open(TableId::Categories));
            }
            auto &songs = a->table(TableId::Songs);
            auto &categories = a->table(TableId::Categories);
            const auto addCategory = [&](qint64 id, const QString &name) {
                categories.buffer().clear();
                categories.buffer().setNumber(cat::CategoryID, id);
                categories.buffer().setText(cat::Category, name);
                return categories.add();
            };

            QVERIFY(!a->db->commit());
            QCOMPARE(errorCode(), err::NoLogoutActive);
            QVERIFY2(a->db->logout(1, {TableId::Songs, TableId::Categories}),
                     qPrintable(errorText()));
            QVERIFY(!a->db->logout(1));
            QCOMPARE(errorCode(), err::LogoutActive);
            QVERIFY(addSong(songs, 1, u"Abba"_s, u"SOS"_s));
            QVERIFY(addCategory(1, u"Pop"_s));
            // The other station cannot write these tables meanwhile.
            QVERIFY(!b->db->logout(1, {TableId::Songs}));
            QCOMPARE(errorCode(), err::FileLocked);
            QVERIFY(a->db->rollback());
            QCOMPARE(b->table(TableId::Songs).records(), 0);
            QCOMPARE(b->table(TableId::Categories).records(), 0);

            QVERIFY(a->db->logout(1, {TableId::Songs, TableId::Categories}));
            QVERIFY(addSong(songs, 2, u"Abba"_s, u"Waterloo"_s));
            QVERIFY(addCategory(1, u"Pop"_s));
            QVERIFY(!addCategory(2, u"POP"_s));
            QCOMPARE(errorCode(), err::DuplicateKey);
            QVERIFY(addCategory(2, u"Rock"_s));
            QVERIFY2(a->db->commit(), qPrintable(errorText()));
            QCOMPARE(b->table(TableId::Songs).records(), 1);
            QCOMPARE(b->table(TableId::Categories).records(), 2);
            QVERIFY2(b->db->logout(1), qPrintable(errorText()));
            QVERIFY(b->db->commit());

            // While one station holds the tables the other reads on, and its writes wait the
            // open wait and give up with 32 rather than for ever.
            b->db->setOpenWait(1);
            auto &otherSongs = b->table(TableId::Songs);
            otherSongs.set(mus::KeyID);
            QVERIFY(otherSongs.next());
            QVERIFY(a->db->logout(1, {TableId::Songs}));
            QVERIFY(addSong(songs, 3, u"Abba"_s, u"Fernando"_s));
            otherSongs.set(mus::KeyID);
            QVERIFY2(otherSongs.next(), qPrintable(errorText()));
            QCOMPARE(otherSongs.buffer().number(mus::ID), 2);
            otherSongs.buffer().setText(mus::Title, u"Mamma Mia"_s);
            QVERIFY(!otherSongs.put());
            QCOMPARE(errorCode(), err::FileLocked);
            QVERIFY(a->db->commit());
            QVERIFY2(otherSongs.put(), qPrintable(errorText()));
            QCOMPARE(otherSongs.records(), 2);
        });
    }

    // STREAM/FLUSH batches, a number written by position at a known revision, and the highest
    // number of a key's order, as the forms number new records.
    void batchesAndNumbers_data() { engines_data(); }
    void batchesAndNumbers()
    {
        onEngine([](auto &catalogue) {
            QVERIFY(createTables(catalogue, {TableId::Songs}));
            auto a = catalogue.station();
            auto b = catalogue.station();
            QVERIFY(a->open(TableId::Songs));
            QVERIFY(b->open(TableId::Songs));
            auto &songs = a->table(TableId::Songs);
            auto &theirs = b->table(TableId::Songs);
            qint64 highest = -1;
            QVERIFY(songs.highest(mus::KeyID, mus::ID, highest));
            QCOMPARE(highest, 0);

            QVERIFY2(songs.stream(), qPrintable(errorText()));
            QVERIFY(addSong(songs, 5, u"Abba"_s, u"SOS"_s));
            QVERIFY(addSong(songs, 9, u"Abba"_s, u"Waterloo"_s));
            QVERIFY(!addSong(songs, 5, u"Abba"_s, u"Again"_s)); // the primary key
            QCOMPARE(errorCode(), err::DuplicateKey);
            QVERIFY(addSong(songs, 2, u"Abba"_s, u"Fernando"_s));
            QCOMPARE(theirs.records(), 0);
            QVERIFY2(songs.flush(), qPrintable(errorText()));
            QCOMPARE(theirs.records(), 3);
            QVERIFY(theirs.highest(mus::KeyID, mus::ID, highest));
            QCOMPARE(highest, 9);

            const RecordPosition position = songs.position(); // Fernando
            qint64 revision = songs.current().revision;
            const qint64 read = revision;
            theirs.watch();
            QVERIFY(theirs.reget(position));
            QVERIFY2(songs.putNumber(position, &revision, mus::Rating, 4), qPrintable(errorText()));
            QVERIFY(revision != read);
            QCOMPARE(songs.buffer().text(mus::Title), u"Fernando"_s);
            qint64 stale = read;
            QVERIFY(!songs.putNumber(position, &stale, mus::Rating, 5));
            QCOMPARE(errorCode(), err::ChangedByAnotherStation);
            QVERIFY(!songs.putNumber(position, &revision, mus::Title, 1));
            QCOMPARE(errorCode(), err::BadOption);
            // The other station read it before: its watched PUT notices the change.
            QVERIFY(!theirs.put());
            QCOMPARE(errorCode(), err::ChangedByAnotherStation);
            QVERIFY(theirs.reget(position));
            QCOMPARE(theirs.buffer().number(mus::Rating), 4);
            QVERIFY(theirs.remove());
            QVERIFY(!songs.putNumber(position, &revision, mus::Rating, 1));
            QCOMPARE(errorCode(), err::RecordNotFound);
        });
    }

    // Ten station processes raise the same few numbers at once through watched PUTs, each
    // retrying when another station was first: every raise arrives.
    void tenStations_data() { engines_data(); }
    void tenStations()
    {
        onEngine([](auto &catalogue) {
            QVERIFY(createTables(catalogue, {TableId::Songs}));
            auto s = catalogue.station();
            QVERIFY(s->open(TableId::Songs));
            auto &songs = s->table(TableId::Songs);
            for (int id = 1; id <= 5; ++id)
                QVERIFY(addSong(songs, id, u"Abba"_s, u"Song %1"_s.arg(id)));
            QString target;
            if constexpr (std::is_same_v<std::decay_t<decltype(catalogue)>, ServerCatalogue>)
                target = catalogue.url;
            else
                target = catalogue.workspace.path();

            constexpr int Stations = 10;
            constexpr int Changes = 100;
            std::vector<std::unique_ptr<QProcess>> stations;
            for (int station = 0; station < Stations; ++station) {
                auto process = std::make_unique<QProcess>();
                process->start(test::helperProgram(u"countingstation"_s),
                               {target, QString::number(station), QString::number(Changes)});
                stations.push_back(std::move(process));
            }
            int conflicts = 0;
            for (auto &process : stations) {
                QVERIFY(process->waitForFinished(120000));
                const QByteArray said = process->readAllStandardOutput().trimmed();
                QVERIFY2(process->exitCode() == 0 && said.startsWith("done "), said.constData());
                conflicts += said.mid(5).toInt();
            }
            qint64 total = 0;
            songs.set(mus::KeyID);
            while (songs.next())
                total += songs.buffer().number(mus::Skips);
            QCOMPARE(total, Stations * Changes);
            qInfo("%d watched changes by %d stations, %d conflicts retried", Stations * Changes,
                  Stations, conflicts);
        });
    }

    // A server that is not there, a database of another program, a table of a newer
    // structure version, and a connection lost mid-transaction: the store's errors, naming
    // the server, and nothing half-written.
    void serverFaults()
    {
        if (!server().installed())
            QSKIP(qPrintable(server().skipReason()));
        test::Workspace nowhere;
        ServerDatabase down(
            u"postgresql:///x?host=%1&user=postgres&password=secret"_s.arg(nowhere.path()));
        QVERIFY(!down.isValid());
        QCOMPARE(errorCode(), err::FileSystemError);
        QVERIFY(fileError().contains(nowhere.path()));
        QVERIFY(!fileError().contains(u"secret"_s));
        ServerTable orphan(down, tableDef(TableId::Songs), u"MUS"_s);
        QVERIFY(!orphan.open());
        QCOMPARE(errorCode(), err::FileSystemError);

        ServerCatalogue catalogue{server().createDatabase(u"faults"_s)};
        auto s = catalogue.station();
        QVERIFY(s->db->server()->isValid());
        QVERIFY(s->db->server()->execute(u"CREATE TABLE \"Songvane\" (x integer)"_s));
        QVERIFY(!s->open(TableId::Songs));
        QCOMPARE(errorCode(), err::InvalidDataFile);
        QVERIFY(!s->open(TableId::Categories));
        QCOMPARE(errorCode(), err::FileNotFound);
        QVERIFY(s->table(TableId::Songs).create());
        QVERIFY(s->table(TableId::Categories).create());
        QVERIFY(s->db->server()->execute(
            u"UPDATE sv_structure SET version = version + 1 WHERE label = 'Songvane'"_s));
        QVERIFY(!s->open(TableId::Songs));
        QCOMPARE(errorCode(), err::InvalidRecordDeclaration);
        QVERIFY(s->db->server()->execute(
            u"UPDATE sv_structure SET version = version - 1 WHERE label = 'Songvane'"_s));
        QVERIFY(s->open(TableId::Songs));
        QVERIFY(s->open(TableId::Categories));

        // The server ends this station's session in the middle of a transaction.
        auto other = catalogue.station();
        QVERIFY(other->open(TableId::Songs));
        const auto dropTheOtherSession = [&] {
            return other->db->server()->execute(
                u"SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = 'faults' AND pid <> pg_backend_pid()"_s);
        };
        auto &songs = s->table(TableId::Songs);
        QVERIFY(s->db->logout(1));
        QVERIFY(addSong(songs, 1, u"Abba"_s, u"SOS"_s));
        QVERIFY(dropTheOtherSession());
        QVERIFY(!addSong(songs, 2, u"Abba"_s, u"Waterloo"_s));
        QCOMPARE(errorCode(), err::FileSystemError);
        QVERIFY(fileError().contains(u"Lost the connection to the server"_s));
        QVERIFY(!addSong(songs, 2, u"Abba"_s, u"Waterloo"_s));
        QCOMPARE(errorCode(), err::FileSystemError);
        QVERIFY(!s->db->commit());
        QCOMPARE(errorCode(), err::FileSystemError);
        QCOMPARE(other->table(TableId::Songs).records(), 0);

        // Once the transaction is ended the station connects again; nothing of it was kept.
        QCOMPARE(songs.records(), 0);
        QVERIFY2(addSong(songs, 3, u"Abba"_s, u"Fernando"_s), qPrintable(fileError()));
        const RecordPosition kept = songs.position();
        // A read that finds its session gone goes on through a new one.
        QVERIFY(dropTheOtherSession());
        QVERIFY2(songs.reget(kept), qPrintable(fileError()));
        // A write that finds it gone fails, as whether it was done is not known; the next
        // goes through.
        QVERIFY(dropTheOtherSession());
        QVERIFY(!addSong(songs, 4, u"Abba"_s, u"Chiquitita"_s));
        QCOMPARE(errorCode(), err::FileSystemError);
        QVERIFY2(addSong(songs, 4, u"Abba"_s, u"Chiquitita"_s), qPrintable(fileError()));
        QCOMPARE(other->table(TableId::Songs).records(), 2);
    }

    // The password comes from the URL, ~/.pgpass or the prompt, in that order of asking; a
    // refused login and a table the login has no right to read are the store's errors, and
    // no error or shown name carries the password.
    void serverLogins()
    {
        if (!server().installed())
            QSKIP(qPrintable(server().skipReason()));
        ServerCatalogue owner{server().createDatabase(u"logins"_s)};
        QVERIFY(createTables(owner, {TableId::Songs}));
        const QString url = u"postgresql:///logins?host=%1&user=%2"_s.arg(
            server().socketFolder(), test::ScratchServer::passwordUser());
        test::Workspace home;
        const QString noFile = home.file(u"none"_s);
        qputenv("PGPASSFILE", noFile.toLocal8Bit());

        {
            ServerDatabase refused(url);
            QVERIFY(!refused.isValid());
            QCOMPARE(errorCode(), err::FileSystemError);
            QVERIFY(fileError().contains(server().socketFolder()));
        }
        QStringList asked;
        const auto answer = [&asked](std::optional<QString> password) {
            return [&asked, password](const QString &server) {
                asked.append(server);
                return password;
            };
        };
        {
            ServerDatabase cancelled(url, answer(std::nullopt));
            QVERIFY(!cancelled.isValid());
            ServerDatabase wrong(url, answer(u"Waterloo75"_s));
            QVERIFY(!wrong.isValid());
            QCOMPARE(errorCode(), err::FileSystemError);
            QVERIFY(!fileError().contains(u"Waterloo7"_s));
            ServerDatabase prompted(url, answer(test::ScratchServer::password()));
            QVERIFY2(prompted.isValid(), qPrintable(fileError()));
            QCOMPARE(asked.size(), 3);
            QCOMPARE(asked.last(), url);
        }
        {
            const QString withPassword = u"postgresql://%1:%2@/logins?host=%3"_s.arg(
                test::ScratchServer::passwordUser(), test::ScratchServer::password(),
                server().socketFolder());
            ServerDatabase fromUrl(withPassword, answer(std::nullopt));
            QVERIFY2(fromUrl.isValid(), qPrintable(fileError()));
            QVERIFY(!fromUrl.server().contains(test::ScratchServer::password()));
        }
        {
            QFile passwords(home.file(u"pgpass"_s));
            QVERIFY(passwords.open(QIODevice::WriteOnly));
            passwords.write("*:*:*:" + test::ScratchServer::passwordUser().toLatin1() + ':' +
                            test::ScratchServer::password().toLatin1() + '\n');
            passwords.close();
            QVERIFY(passwords.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
            qputenv("PGPASSFILE", passwords.fileName().toLocal8Bit());
            const qsizetype before = asked.size();
            ServerDatabase fromFile(url, answer(std::nullopt));
            QVERIFY2(fromFile.isValid(), qPrintable(fileError()));
            QCOMPARE(asked.size(), before);

            // The login may connect but not read the catalogue.
            ServerTable songs(fromFile, tableDef(TableId::Songs), u"MUS"_s);
            QVERIFY(!songs.open());
            QCOMPARE(errorCode(), err::AccessDenied);
        }
        qunsetenv("PGPASSFILE");
    }

    // Where the catalogue lives: the command line, then the environment, then the setting;
    // a password is never shown or kept.
    void chooseServer()
    {
        const QString url = u"postgresql://dj:s3cret@db.example/songs"_s;
        QCOMPARE(sv::chooseServer({u"songvane"_s, u"--server"_s, url}, u"postgresql://env/x"_s,
                                  u"postgresql://ini/y"_s)
                     .url,
                 url);
        QCOMPARE(sv::chooseServer({u"--server=postgresql://a/b"_s}, {}, {}).url,
                 u"postgresql://a/b"_s);
        QCOMPARE(sv::chooseServer({}, u"postgresql://env/x"_s, u"postgresql://ini/y"_s).url,
                 u"postgresql://env/x"_s);
        QCOMPARE(sv::chooseServer({}, {}, u"postgresql://ini/y"_s).url, u"postgresql://ini/y"_s);
        QVERIFY(sv::chooseServer({}, {}, {}).url.isEmpty());
        const ServerChoice wrong = sv::chooseServer({}, u"mysql://u:pw@h/d"_s, {});
        QVERIFY(!wrong.problem.isEmpty());
        QVERIFY(!wrong.problem.contains(u"pw"_s));
        QCOMPARE(withoutPassword(url), u"postgresql://dj@db.example/songs"_s);
        QCOMPARE(withoutPassword(u"postgresql:///songs?host=/tmp&password=pw&user=dj"_s),
                 u"postgresql:///songs?host=/tmp&user=dj"_s);
    }
};

QTEST_GUILESS_MAIN(TestPgStore)
#include "tst_pgstore.moc"
