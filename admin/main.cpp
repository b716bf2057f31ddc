// ped-admin: the administrator's commands on a database in use: schema
// upgrade, backup and restore, operators.
#include "db/Backup.h"
#include "db/Migrations.h"
#include "Operators.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

void out(const QString& s)
{
    std::printf("%s\n", s.toUtf8().constData());
}

[[noreturn]] void usage(const QString& why)
{
    std::fprintf(stderr,
                 "ped-admin: %s\n"
                 "uso: ped-admin [--db sqlite:CAMINHO|firebird://USUARIO:SENHA@HOST/CAMINHO | --config ARQUIVO] COMANDO\n"
                 "  version                         versão do esquema do banco e deste programa\n"
                 "  upgrade [--backup-dir PASTA]    atualiza o esquema (com cópia antes)\n"
                 "  backup ARQUIVO                  cópia de segurança, com os servidores em uso\n"
                 "  restore ARQUIVO                 restaura uma cópia feita por backup\n"
                 "  check                           verifica a integridade do banco\n"
                 "  operator list\n"
                 "  operator add CODIGO --name NOME [--role PAPEL] [--branch FILIAL]...\n"
                 "  operator reset-password CODIGO\n"
                 "  operator disable CODIGO\n"
                 "  operator enable CODIGO\n"
                 "Sem --db: PED_DB, ou a chave db de --config (padrão /etc/ped/ped-server.conf).\n",
                 why.toUtf8().constData());
    std::exit(2);
}

// The "db = ..." line of the server's configuration.
QString dbOfConfig(const QString& path, bool required)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (required)
            usage(QStringLiteral("não foi possível ler %1").arg(path));
        return {};
    }
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!line.startsWith(QLatin1Char('#')) && eq > 0 && line.left(eq).trimmed() == QLatin1String("db"))
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

QString yesNo(bool b)
{
    return b ? QStringLiteral("sim") : QStringLiteral("não");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString db = qEnvironmentVariable("PED_DB");
    QString config;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString a = args.takeFirst();
        if (args.isEmpty())
            usage(QStringLiteral("%1 pede um valor").arg(a));
        if (a == QLatin1String("--db"))
            db = args.takeFirst();
        else if (a == QLatin1String("--config"))
            config = args.takeFirst();
        else
            usage(QStringLiteral("opção desconhecida: %1").arg(a));
    }
    if (!config.isEmpty())
        db = dbOfConfig(config, true);
    else if (db.isEmpty())
        db = dbOfConfig(QStringLiteral("/etc/ped/ped-server.conf"), false);
    if (db.isEmpty())
        usage(QStringLiteral("informe o banco de dados com --db"));
    if (args.isEmpty())
        usage(QStringLiteral("informe o comando"));
    const QString cmd = args.takeFirst();
    try {
        const peddb::DbUrl url = peddb::DbUrl::parse(db);
        auto log = [](const QString& s) { std::fprintf(stderr, "ped-admin: %s\n", s.toUtf8().constData()); };
        auto oneArg = [&](const QString& what) {
            if (args.size() != 1)
                usage(QStringLiteral("%1 pede %2").arg(cmd, what));
            return args.first();
        };
        if (cmd == QLatin1String("version")) {
            peddb::Db conn(url, QStringLiteral("admin"));
            out(QStringLiteral("esquema do banco: versão %1; deste programa: versão %2")
                    .arg(peddb::schemaVersion(conn))
                    .arg(peddb::latestVersion()));
        } else if (cmd == QLatin1String("upgrade")) {
            peddb::UpgradeOptions opt;
            opt.log = log;
            if (args.size() == 2 && args[0] == QLatin1String("--backup-dir"))
                opt.backupDir = args[1];
            else if (!args.isEmpty())
                usage(QStringLiteral("upgrade aceita só --backup-dir PASTA"));
            const auto r = peddb::upgrade(url, opt);
            out(r.from == r.to ? QStringLiteral("esquema já na versão %1").arg(r.to)
                               : QStringLiteral("esquema atualizado da versão %1 para a %2 (cópia anterior: %3)")
                                     .arg(r.from)
                                     .arg(r.to)
                                     .arg(r.backup));
        } else if (cmd == QLatin1String("backup")) {
            const QString file = oneArg(QStringLiteral("o arquivo da cópia"));
            peddb::backupDatabase(url, file);
            out(QStringLiteral("cópia gravada em %1").arg(file));
        } else if (cmd == QLatin1String("restore")) {
            const QString file = oneArg(QStringLiteral("o arquivo da cópia"));
            peddb::restoreDatabase(url, file);
            out(QStringLiteral("banco de dados restaurado de %1").arg(file));
        } else if (cmd == QLatin1String("check")) {
            const QString r = peddb::integrityCheck(url);
            out(r == QLatin1String("ok") ? QStringLiteral("banco de dados íntegro") : r);
            return r == QLatin1String("ok") ? 0 : 1;
        } else if (cmd == QLatin1String("operator")) {
            if (args.isEmpty())
                usage(QStringLiteral("operator pede list, add, reset-password, disable ou enable"));
            const QString sub = args.takeFirst();
            peddb::Db conn(url, QStringLiteral("admin"));
            if (sub == QLatin1String("list")) {
                for (const auto& o : pedadmin::listOperators(conn))
                    out(QStringLiteral("%1\t%2\tpapel: %3\tativo: %4\ttroca de senha: %5\tsessões: %6\tfiliais: %7")
                            .arg(o.code, o.name, o.role.isEmpty() ? QStringLiteral("-") : o.role, yesNo(o.active),
                                 yesNo(o.mustChange))
                            .arg(o.sessions)
                            .arg(o.branches.isEmpty() ? QStringLiteral("-") : o.branches.join(QLatin1Char(','))));
            } else if (sub == QLatin1String("add")) {
                if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
                    usage(QStringLiteral("operator add pede o código"));
                pedadmin::NewOperator op;
                op.code = args.takeFirst();
                while (!args.isEmpty()) {
                    const QString a = args.takeFirst();
                    if (args.isEmpty())
                        usage(QStringLiteral("%1 pede um valor").arg(a));
                    if (a == QLatin1String("--name"))
                        op.name = args.takeFirst();
                    else if (a == QLatin1String("--role"))
                        op.role = args.takeFirst();
                    else if (a == QLatin1String("--branch"))
                        op.branches << args.takeFirst();
                    else
                        usage(QStringLiteral("opção desconhecida: %1").arg(a));
                }
                const QString pw = pedadmin::addOperator(conn, op);
                out(QStringLiteral("operador %1 criado; senha provisória: %2 (deve ser trocada no primeiro acesso)")
                        .arg(op.code.trimmed(), pw));
            } else if (sub == QLatin1String("reset-password")) {
                const QString code = oneArg(QStringLiteral("o código do operador"));
                const QString pw = pedadmin::resetPassword(conn, code);
                out(QStringLiteral("operador %1: senha provisória: %2 (deve ser trocada no próximo acesso)").arg(code, pw));
            } else if (sub == QLatin1String("disable") || sub == QLatin1String("enable")) {
                const QString code = oneArg(QStringLiteral("o código do operador"));
                const bool enable = sub == QLatin1String("enable");
                pedadmin::setActive(conn, code, enable);
                out(enable ? QStringLiteral("operador %1 ativado").arg(code)
                           : QStringLiteral("operador %1 desativado; suas sessões foram encerradas").arg(code));
            } else {
                usage(QStringLiteral("subcomando desconhecido: operator %1").arg(sub));
            }
        } else {
            usage(QStringLiteral("comando desconhecido: %1").arg(cmd));
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ped-admin: %s\n", e.what());
        return 1;
    }
}
