// ped-server: the application server of the commission module.
#include "db/Migrations.h"
#include "Server.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};
void onSignal(int)
{
    const char b = 1;
    [[maybe_unused]] auto n = write(g_pipe[1], &b, 1);
}

[[noreturn]] void usage(const char* why);

// A whole number above zero, or the usage text.
int positive(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n <= 0)
        usage(("expected a whole number above zero, got " + text.toStdString()).c_str());
    return n;
}

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr,
                 "ped-server: %s\n"
                 "usage: ped-server --listen HOST:PORT --db sqlite:PATH|firebird://USER:PASSWORD@HOST/PATH\n"
                 "                  [--log-level error|warn|info|debug] [--session-ttl SECONDS] [--call-timeout SECONDS]\n"
                 "                  [--threads N] [--tls-cert FILE --tls-key FILE] [--config FILE]\n"
                 "                  [--read-timeout SECONDS] [--keep-alive-timeout SECONDS] [--max-body-mb N]\n"
                 "                  [--max-connections N] [--max-per-address N]\n"
                 "                  [--purge-interval SECONDS] [--max-sessions N] [--login-failures N]\n"
                 "                  [--login-window SECONDS] [--min-password-length N] [--backup-dir DIR]\n"
                 "                  (config: key = value lines with the same names, without the dashes)\n",
                 why);
    std::exit(2);
}
} // namespace

int main(int argc, char** argv)
{
    // Request bodies of up to 16 MiB come and go: blocks that large are
    // mapped and given back when freed, so that memory follows the load.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    QCoreApplication app(argc, argv);
    srv::ServerOptions opt;
    QString db = qEnvironmentVariable("PED_DB");
    QString listen = qEnvironmentVariable("PED_LISTEN", QStringLiteral("127.0.0.1:0"));
    QString backupDir; // where the copy made before a schema upgrade goes
    QStringList args = app.arguments();
    // A configuration file gives the same settings as the flags, which
    // come after it and so win.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] != QLatin1String("--config"))
            continue;
        QFile f(args[i + 1]);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            usage(("cannot read " + args[i + 1].toStdString()).c_str());
        QStringList fromFile;
        int lineNo = 0;
        while (!f.atEnd()) {
            ++lineNo;
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0)
                usage(QStringLiteral("%1:%2: expected key = value").arg(args[i + 1]).arg(lineNo).toStdString().c_str());
            fromFile << QStringLiteral("--") + line.left(eq).trimmed() << line.mid(eq + 1).trimmed();
        }
        args.remove(i, 2);
        args = QStringList{args.first()} + fromFile + args.mid(1);
        break;
    }
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                usage("missing value");
            return args[++i];
        };
        if (a == QLatin1String("--listen"))
            listen = value();
        else if (a == QLatin1String("--db"))
            db = value();
        else if (a == QLatin1String("--log-level")) {
            const QString l = value();
            if (l == QLatin1String("error"))
                opt.logLevel = srv::LogLevel::Error;
            else if (l == QLatin1String("warn"))
                opt.logLevel = srv::LogLevel::Warn;
            else if (l == QLatin1String("info"))
                opt.logLevel = srv::LogLevel::Info;
            else if (l == QLatin1String("debug"))
                opt.logLevel = srv::LogLevel::Debug;
            else
                usage("unknown log level");
        } else if (a == QLatin1String("--session-ttl"))
            opt.sessionTtl = value().toInt();
        else if (a == QLatin1String("--call-timeout"))
            opt.callTimeout = value().toInt();
        else if (a == QLatin1String("--threads"))
            opt.threads = value().toInt();
        else if (a == QLatin1String("--read-timeout"))
            opt.readTimeout = positive(value());
        else if (a == QLatin1String("--keep-alive-timeout"))
            opt.keepAliveTimeout = positive(value());
        else if (a == QLatin1String("--max-body-mb"))
            opt.maxBody = static_cast<size_t>(positive(value())) * 1024u * 1024u;
        else if (a == QLatin1String("--max-connections"))
            opt.maxConnections = positive(value());
        else if (a == QLatin1String("--max-per-address"))
            opt.maxPerAddress = positive(value());
        else if (a == QLatin1String("--purge-interval"))
            opt.purgeInterval = positive(value());
        else if (a == QLatin1String("--max-sessions"))
            opt.login.maxSessions = positive(value());
        else if (a == QLatin1String("--login-failures"))
            opt.login.maxFailures = positive(value());
        else if (a == QLatin1String("--login-window"))
            opt.login.failureWindow = positive(value());
        else if (a == QLatin1String("--min-password-length"))
            opt.login.minPasswordLength = positive(value());
        else if (a == QLatin1String("--backup-dir"))
            backupDir = value();
        else if (a == QLatin1String("--tls-cert"))
            opt.tlsCert = value();
        else if (a == QLatin1String("--tls-key"))
            opt.tlsKey = value();
        else
            usage("unknown option");
    }
    if (db.isEmpty())
        usage("--db is required");
    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        usage("--listen must be HOST:PORT");
    opt.host = listen.left(colon);
    opt.port = listen.mid(colon + 1).toInt();
    if (opt.sessionTtl <= 0 || opt.callTimeout <= 0)
        usage("durations must be positive");
    if (opt.threads < 1 || opt.threads > 1024)
        usage("--threads must be between 1 and 1024");
    try {
        opt.db = srv::DbUrl::parse(db);
        // an older schema is brought up to date before any call; a newer one
        // is refused
        const auto upgraded = peddb::upgrade(opt.db, {backupDir, [](const QString& s) {
                                                 std::fprintf(stderr, "ped-server: %s\n", s.toUtf8().constData());
                                             }});
        if (upgraded.from != upgraded.to)
            std::fprintf(stderr, "ped-server: esquema atualizado da versão %d para a %d\n", upgraded.from, upgraded.to);
        srv::AppServer server(opt);
        const int port = server.bind();
        if (pipe(g_pipe) != 0)
            return 1;
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        std::thread watcher([&] {
            char b;
            [[maybe_unused]] auto n = read(g_pipe[0], &b, 1);
            server.stop();
        });
        std::printf("listening on %s:%d\n", opt.host.toUtf8().constData(), port);
        std::fflush(stdout);
        server.run();
        onSignal(0); // let the watcher end when run() returned by itself
        watcher.join();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ped-server: %s\n", e.what());
        return 1;
    }
}
