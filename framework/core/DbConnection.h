#pragma once

#include <QSqlDatabase>
#include <QString>

struct sqlite3;

namespace fw {

enum class Dialect { SQLite, Firebird };

// sqlite:PATH or firebird://USER:PASSWORD@HOST[:PORT]/PATH
struct DbUrl {
    Dialect dialect = Dialect::SQLite;
    QString path;
    QString user;
    QString password;
    QString host;
    int port = 0;
    static DbUrl parse(const QString& url); // throws std::invalid_argument
    QString display() const;                // without the password
};

// Adds and opens a Qt SQL connection under the name. SQLite connections get
// NVL(a, b) so the suite's default-dialect texts run; their handle is put in
// *sqliteHandle when asked. Throws fw::Error naming the database.
QSqlDatabase openDatabase(const DbUrl& url, const QString& connectionName, sqlite3** sqliteHandle = nullptr);

} // namespace fw
