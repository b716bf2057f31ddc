#include "DbConnection.h"

#include "FwError.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QVariant>
#include <sqlite3.h>
#include <stdexcept>

namespace fw {

namespace {

// NVL(a, b): b when a is null.
void sqliteNvl(sqlite3_context* c, int, sqlite3_value** argv)
{
    sqlite3_result_value(c, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

} // namespace

DbUrl DbUrl::parse(const QString& url)
{
    DbUrl u;
    if (url.startsWith(QLatin1String("sqlite:"))) {
        u.dialect = Dialect::SQLite;
        u.path = url.mid(7);
        if (u.path.isEmpty())
            throw std::invalid_argument("sqlite: needs a file path");
        return u;
    }
    if (url.startsWith(QLatin1String("firebird://"))) {
        const QUrl q(url);
        if (!q.isValid() || q.host().isEmpty() || q.path().size() < 2)
            throw std::invalid_argument("firebird://USER:PASSWORD@HOST[:PORT]/PATH expected");
        u.dialect = Dialect::Firebird;
        u.user = q.userName();
        u.password = q.password();
        u.host = q.host();
        u.port = q.port(0);
        u.path = q.path(); // absolute path on the server
        return u;
    }
    throw std::invalid_argument("database must be sqlite:PATH or firebird://USER:PASSWORD@HOST/PATH");
}

QString DbUrl::display() const
{
    if (dialect == Dialect::SQLite)
        return QStringLiteral("sqlite:%1").arg(path);
    return QStringLiteral("firebird://%1@%2%3%4").arg(user, host, port ? QStringLiteral(":%1").arg(port) : QString(), path);
}

QSqlDatabase openDatabase(const DbUrl& url, const QString& connectionName, sqlite3** sqliteHandle)
{
    QSqlDatabase db;
    if (url.dialect == Dialect::SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(url.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName);
        db.setHostName(url.host);
        if (url.port)
            db.setPort(url.port);
        db.setDatabaseName(url.path);
        db.setUserName(url.user);
        db.setPassword(url.password);
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    }
    if (!db.open())
        throw Error(QStringLiteral("Não foi possível abrir o banco de dados %1: %2")
                        .arg(url.display(), db.lastError().databaseText()));
    if (url.dialect == Dialect::SQLite) {
        sqlite3* h = nullptr;
        const QVariant v = db.driver()->handle();
        if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
            h = *static_cast<sqlite3* const*>(v.constData());
        if (!h)
            throw Error(QStringLiteral("O driver SQLite não expôs sua conexão."));
        sqlite3_create_function(h, "NVL", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqliteNvl, nullptr, nullptr);
        if (sqliteHandle)
            *sqliteHandle = h;
    }
    return db;
}

} // namespace fw
