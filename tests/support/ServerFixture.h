#pragma once

// A real application server on a loopback port over a generated SQLite
// database in a temporary folder, stopped when the fixture ends.
#include "db/Database.h"
#include "support/QtPrint.h"
#include "db/Generator.h"
#include "server/Server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <thread>

namespace testsupport {

// The fields of a change set of commission lines, as the screen sends them.
inline nlohmann::json commissionLineFields()
{
    return nlohmann::json::array({{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
                                  {{"name", "NRPEDIDO"}, {"type", "string"}, {"size", 10}},
                                  {{"name", "NRITEMPED"}, {"type", "string"}, {"size", 10}},
                                  {{"name", "CDVENDEDOR"}, {"type", "string"}, {"size", 4}},
                                  {{"name", "NMFANVEN"}, {"type", "string"}, {"size", 50}},
                                  {{"name", "VRPECOMITPED"}, {"type", "float"}}});
}

using json = nlohmann::json;

inline const char* kCommission = "Ped03600.rdmComissaoVend";

class TestServer {
public:
    explicit TestServer(long long orders = 600, uint64_t seed = 7, srv::ServerOptions opt = {})
    {
        url = testDatabase(dir);
        {
            srv::Db gen(url, QStringLiteral("gen"));
            peddb::GenOptions g;
            g.orders = orders;
            g.seed = seed;
            ops = peddb::generate(gen, g);
        }
        opt.db = url;
        opt.logLevel = srv::LogLevel::Error;
        // the purge timer's database calls would land in the fault sweeps'
        // counts: tests that want it set their own interval
        if (opt.purgeInterval == srv::ServerOptions{}.purgeInterval)
            opt.purgeInterval = 24 * 3600;
        server = std::make_unique<srv::AppServer>(opt);
        port = server->bind();
        thread = std::thread([this] { server->run(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(60, 0);
        db = std::make_unique<srv::Db>(url, QStringLiteral("check"));
    }
    ~TestServer()
    {
        client.reset();
        server->stop();
        thread.join();
        db.reset();
        server.reset();
        if (url.dialect == srv::Dialect::Firebird)
            dropFirebird(url);
    }

    bool firebird() const { return url.dialect == srv::Dialect::Firebird; }

    // SQLite in the temporary folder, or, with PED_TEST_FIREBIRD set to
    // firebird://USER:PASSWORD@HOST/FOLDER, a new Firebird database there.
    static srv::DbUrl testDatabase(const QTemporaryDir& dir)
    {
        const QString fb = qEnvironmentVariable("PED_TEST_FIREBIRD");
        if (fb.isEmpty())
            return srv::DbUrl::parse(QStringLiteral("sqlite:") + dir.path() + QStringLiteral("/test.db"));
        static int seq = 0;
        const QString full = QStringLiteral("%1/t%2_%3.fdb").arg(fb).arg(QCoreApplication::applicationPid()).arg(++seq);
        srv::DbUrl u = srv::DbUrl::parse(full);
        runIsql(u, QStringLiteral("CREATE DATABASE '%1:%2' USER '%3' PASSWORD '%4' DEFAULT CHARACTER SET UTF8;")
                       .arg(u.host, u.path, u.user, u.password), false);
        return u;
    }
    static void runIsql(const srv::DbUrl& u, const QString& sql, bool connect)
    {
        QProcess p;
        QStringList args{QStringLiteral("-q")};
        if (connect)
            args << QStringLiteral("%1:%2").arg(u.host, u.path) << QStringLiteral("-user") << u.user
                 << QStringLiteral("-password") << u.password;
        p.start(QStringLiteral("isql-fb"), args);
        p.waitForStarted();
        p.write(sql.toUtf8() + "\n");
        p.closeWriteChannel();
        p.waitForFinished(60000);
    }
    static void dropFirebird(const srv::DbUrl& u) { runIsql(u, QStringLiteral("DROP DATABASE;"), true); }

    QString password(const QString& op) const
    {
        for (const auto& o : ops)
            if (o.code == op)
                return o.password;
        return {};
    }

    httplib::Result login(const QString& op, const QString& pw)
    {
        return client->Post("/session", json{{"operator", op.toStdString()}, {"password", pw.toStdString()}}.dump(),
                            "application/json");
    }

    std::string token(const QString& op = QStringLiteral("ADM"))
    {
        auto r = login(op, password(op));
        if (!r || r->status != 200)
            return {};
        return json::parse(r->body)["token"].get<std::string>();
    }

    httplib::Result raw(const std::string& tok, const std::string& body, const std::string& serverName = kCommission)
    {
        httplib::Headers h;
        if (!tok.empty())
            h.emplace("Authorization", "Bearer " + tok);
        return client->Post(("/rpc/" + serverName).c_str(), h, body, "application/json");
    }

    // The whole answer envelope of one call.
    json call(const std::string& tok, const std::string& method, const json& params,
              const std::string& serverName = kCommission)
    {
        auto r = raw(tok, json{{"jsonrpc", "2.0"}, {"id", ++m_id}, {"method", method}, {"params", params}}.dump(),
                     serverName);
        if (!r)
            return json{{"transport", "failed"}};
        if (r->status != 200)
            return json{{"http", r->status}};
        return json::parse(r->body);
    }

    // A table's contents, to compare before and after.
    std::string checksum(const QString& table)
    {
        std::string out;
        for (const auto& row : db->rows(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(table))) {
            for (const auto& v : row)
                out += v.toString().toStdString() + "|";
            out += "\n";
        }
        return out;
    }

    QTemporaryDir dir;
    QString dbPath;
    srv::DbUrl url;
    std::vector<peddb::DemoOperator> ops;
    std::unique_ptr<srv::AppServer> server;
    std::thread thread;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
    std::unique_ptr<srv::Db> db; // for the tests' own checks

private:
    int m_id = 0;
};

// A self-signed certificate and key for 127.0.0.1 in dir (made by openssl);
// empty on failure, with the reason in error.
struct TlsFiles {
    QString cert, key;
};
inline TlsFiles makeCertificate(const QTemporaryDir& dir, std::string& error)
{
    TlsFiles f{dir.filePath(QStringLiteral("cert.pem")), dir.filePath(QStringLiteral("key.pem"))};
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), f.key, QStringLiteral("-out"), f.cert,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        error = "openssl: " + openssl.readAllStandardError().toStdString();
        return {};
    }
    return f;
}

// A second server on the same database speaking HTTPS only, stopped with it.
class HttpsServer {
public:
    HttpsServer(const srv::DbUrl& url, const TlsFiles& tls)
    {
        srv::ServerOptions opt;
        opt.db = url;
        opt.logLevel = srv::LogLevel::Error;
        opt.tlsCert = tls.cert;
        opt.tlsKey = tls.key;
        server = std::make_unique<srv::AppServer>(opt);
        port = server->bind();
        thread = std::thread([this] { server->run(); });
    }
    ~HttpsServer()
    {
        server->stop();
        thread.join();
    }
    std::unique_ptr<srv::AppServer> server;
    std::thread thread;
    int port = 0;
};

// The 30 filter arguments of the order list, "everything" by default.
struct OrderFilter {
    std::string noInterval = "T", from, to, allNumbers = "T", numbers;
    std::string allSalesmen = "T", salesmen, allCustomers = "T", customers, allProducts = "T", products;
    std::string priorities = "321", orderStatus = "123546", itemStatus = "1234657";
    std::string noEntryDate = "T";
    double entryFrom = 0, entryTo = 0;
    std::string noDelivery = "T";
    double deliveryFrom = 0, deliveryTo = 0;
    std::string municipalities, allMunicipalities = "T", ownOperator, orders = "1", quotations = "2";
    std::string branch = "0001", purchaseOrder;

    json params() const
    {
        return json::array({noInterval, from, to, allNumbers, numbers, allSalesmen, salesmen, allCustomers, customers,
                            allProducts, products, priorities, priorities == "321" ? "T" : "", orderStatus,
                            orderStatus == "12354" ? "T" : "", itemStatus, itemStatus == "123465" ? "T" : "",
                            noEntryDate, entryFrom, entryTo, noDelivery, deliveryFrom, deliveryTo, municipalities,
                            allMunicipalities, ownOperator, orders, quotations, branch, purchaseOrder});
    }
};

inline std::vector<std::string> column(const json& packet, const std::string& field)
{
    std::vector<std::string> out;
    size_t idx = 0;
    for (; idx < packet["fields"].size(); ++idx)
        if (packet["fields"][idx]["name"] == field)
            break;
    for (const auto& r : packet["rows"])
        out.push_back(r[idx].is_null() ? std::string("<null>") : r[idx].is_string() ? r[idx].get<std::string>() : r[idx].dump());
    return out;
}

} // namespace testsupport
