#include "Host.h"

#include "core/Context.h"
#include "core/DbConnection.h"
#include "core/FwError.h"
#include "core/NetConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <httplib.h>
#include <nlohmann/json.hpp>

using fw::Error;

namespace host {

namespace {

const char* kDbConnection = "suite";

struct ServerAddress {
    QString host;
    int port;
    bool tls;
};

// "HOST:PORT", or "https://HOST:PORT" for a server that speaks HTTPS.
ServerAddress splitServer(QString server)
{
    bool tls = false;
    if (server.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        tls = true;
        server = server.mid(8);
    } else if (server.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        server = server.mid(7);
    }
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int port = colon > 0 ? server.mid(colon + 1).toInt(&ok) : 0;
    if (!ok || port <= 0 || port > 65535)
        throw Error(QStringLiteral("Servidor inválido: \"%1\". Informe endereço e porta, como 127.0.0.1:8080 "
                                   "(https://servidor:8443 com HTTPS).").arg(server));
    return {server.left(colon), port, tls};
}

} // namespace

Host::Host()
{
    const QString app = QCoreApplication::applicationDirPath();
    moduleDirs << app + QStringLiteral("/../lib") << app << app + QStringLiteral("/../lib/ped");
    helpDirs << app + QStringLiteral("/../share/ped/help");
}

Host::~Host()
{
    unloadAll();
    logout();
}

void Host::login(const LoginData& d)
{
    const auto [address, port, tls] = splitServer(d.server);
    if (d.operador.trimmed().isEmpty())
        throw Error(QStringLiteral("Informe o operador."));
    // the database address is checked before a session is opened for it
    const QString dbForm = QStringLiteral("sqlite:CAMINHO ou firebird://USUÁRIO:SENHA@SERVIDOR/CAMINHO");
    if (d.db.trimmed().isEmpty())
        throw Error(QStringLiteral("Informe o banco de dados: %1.").arg(dbForm));
    fw::DbUrl url;
    try {
        url = fw::DbUrl::parse(d.db.trimmed());
    } catch (const std::exception&) {
        throw Error(QStringLiteral("Conexão de banco inválida: \"%1\". Use %2.").arg(d.db, dbForm));
    }
    const auto client = fw::serverClient(address.toStdString(), port, tls);
    client->set_connection_timeout(5, 0);
    client->set_read_timeout(30, 0);
    const nlohmann::json body{{"operator", d.operador.trimmed().toStdString()}, {"password", d.password.toStdString()}};
    auto res = client->Post("/session", body.dump(), "application/json");
    if (!res) {
        const QString why = fw::connectFailureText(static_cast<int>(res.error()), d.server);
        throw Error(why.isEmpty() ? QStringLiteral("Não foi possível conectar ao servidor %1.").arg(d.server) : why);
    }
    if (res->status == 401)
        throw Error(QStringLiteral("Operador ou senha inválidos."));
    if (res->status == 429)
        throw Error(QStringLiteral("Muitas tentativas de entrada. Aguarde 15 minutos e tente novamente."));
    if (res->status == 403 && res->body.find("\"mustChange\":true") != std::string::npos)
        throw PasswordChangeRequired();
    if (res->status != 200)
        throw Error(QStringLiteral("O servidor recusou a entrada (HTTP %1).").arg(res->status));
    const auto answer = nlohmann::json::parse(res->body, nullptr, false);
    if (!answer.is_object() || !answer.contains("token") || !answer["token"].is_string())
        throw Error(QStringLiteral("Resposta inválida do servidor ao entrar."));
    const QString token = QString::fromStdString(answer["token"].get<std::string>());
    const QString op = answer.contains("operator") && answer["operator"].is_string()
        ? QString::fromStdString(answer["operator"].get<std::string>())
        : d.operador.trimmed();

    // A failure from here on ends the session just opened on the server.
    m_login = d;
    m_token = token;
    struct EndUnlessDone {
        Host& host;
        bool done = false;
        ~EndUnlessDone()
        {
            if (!done)
                host.logout();
        }
    } endUnlessDone{*this};

    // The suite's database: branch name, module binding, product picture.
    if (QSqlDatabase::contains(QLatin1String(kDbConnection)))
        QSqlDatabase::removeDatabase(QLatin1String(kDbConnection));
    QSqlDatabase db = fw::openDatabase(url, QLatin1String(kDbConnection));
    const QString branch = d.branch.trimmed();
    QString branchName;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"));
        q.addBindValue(branch);
        if (!q.exec())
            throw Error(QStringLiteral("Falha ao ler a filial no banco de dados."));
        if (!q.next())
            throw Error(QStringLiteral("Filial de processamento %1 não cadastrada.").arg(branch));
        branchName = q.value(0).toString().trimmed();
    }
    bool bound = false;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM MODULOFILIAL WHERE CDMODULO = ? AND CDFILIAL = ?"));
        q.addBindValue(QStringLiteral("PED03600"));
        q.addBindValue(branch);
        bound = q.exec() && q.next() && q.value(0).toInt() > 0;
    }
    QString pict;
    int levels = 0;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT CDPARAM, DSVALOR FROM PARAMGERAL WHERE CDPARAM IN (?, ?)"));
        q.addBindValue(QStringLiteral("DBPICT0"));
        q.addBindValue(QStringLiteral("DBPICTNIVEIS0"));
        if (q.exec())
            while (q.next()) {
                if (q.value(0).toString().trimmed() == QLatin1String("DBPICT0"))
                    pict = q.value(1).toString().trimmed();
                else
                    levels = q.value(1).toString().trimmed().toInt();
            }
    }

    endUnlessDone.done = true;
    m_dbConnection = QLatin1String(kDbConnection);
    fw::LoginContext& lc = fw::ctx().login;
    lc = {};
    lc.operador = op;
    lc.filiProc = branch;
    lc.nomeFiliProc = branchName;
    lc.moduFili = bound;
    lc.webUrl = address;
    lc.webPort = port;
    lc.webTls = tls;
    lc.token = token;
    lc.dbPict = pict;
    lc.dbPictLevels = levels;
    lc.dbConnection = m_dbConnection;
    fw::ctx().loadBpl = [this](const QString& code, const QVariantList& params) { open(code, params); };
    fw::ctx().sessionExpired = [this] {
        if (onSessionExpired)
            onSessionExpired();
    };
}

void Host::changePassword(const LoginData& d, const QString& newPassword)
{
    const auto [address, port, tls] = splitServer(d.server);
    const auto client = fw::serverClient(address.toStdString(), port, tls);
    client->set_connection_timeout(5, 0);
    client->set_read_timeout(30, 0);
    const nlohmann::json body{{"operator", d.operador.trimmed().toStdString()},
                              {"password", d.password.toStdString()},
                              {"newPassword", newPassword.toStdString()}};
    auto res = client->Post("/session/password", body.dump(), "application/json");
    if (!res) {
        const QString why = fw::connectFailureText(static_cast<int>(res.error()), d.server);
        throw Error(why.isEmpty() ? QStringLiteral("Não foi possível conectar ao servidor %1.").arg(d.server) : why);
    }
    const auto answer = nlohmann::json::parse(res->body, nullptr, false);
    const bool said = answer.is_object() && answer.contains("error") && answer["error"].is_string();
    if (res->status == 401)
        throw Error(QStringLiteral("Senha atual incorreta."));
    if (res->status == 429)
        throw Error(QStringLiteral("Muitas tentativas sem sucesso. Aguarde 15 minutos e tente novamente."));
    if (res->status == 400 && said)
        throw Error(QString::fromStdString(answer["error"].get<std::string>()));
    if (res->status != 200 || !answer.is_object() || !answer.contains("token") || !answer["token"].is_string())
        throw Error(QStringLiteral("O servidor recusou a troca de senha (HTTP %1).").arg(res->status));
    if (!m_token.isEmpty()) {
        m_token = QString::fromStdString(answer["token"].get<std::string>());
        m_login.password = newPassword;
        fw::ctx().login.token = m_token;
    } else {
        // signed in only by the login that follows; this one is not kept
        client->Delete("/session", httplib::Headers{{"Authorization", "Bearer " + answer["token"].get<std::string>()}});
    }
}

void Host::logout()
{
    if (m_token.isEmpty())
        return;
    try {
        const auto [address, port, tls] = splitServer(m_login.server);
        const auto client = fw::serverClient(address.toStdString(), port, tls);
        client->set_connection_timeout(2, 0);
        client->set_read_timeout(5, 0);
        client->Delete("/session", httplib::Headers{{"Authorization", "Bearer " + m_token.toStdString()}});
    } catch (const std::exception&) {
        // the session ends by itself when it expires
    }
    m_token.clear();
    fw::ctx().login.token.clear();
    if (!m_dbConnection.isEmpty()) {
        QSqlDatabase::database(m_dbConnection, false).close();
        QSqlDatabase::removeDatabase(m_dbConnection);
        m_dbConnection.clear();
        fw::ctx().login.dbConnection.clear();
    }
}

void Host::setMainWindow(QMainWindow* w)
{
    m_main = w;
    fw::ctx().mainWindow = w;
}

QString Host::libraryPath(const QString& code) const
{
    const QString file = QStringLiteral("libPKG_%1.so").arg(code);
    for (const QString& dir : moduleDirs) {
        const QString p = QDir(dir).filePath(file);
        if (QFileInfo::exists(p))
            return QFileInfo(p).canonicalFilePath();
    }
    return {};
}

Module* Host::module(const QString& code)
{
    return m_modules.value(code, nullptr);
}

Module& Host::load(const QString& code)
{
    if (Module* m = m_modules.value(code))
        return *m;
    const QString path = libraryPath(code);
    if (path.isEmpty())
        throw Error(QStringLiteral("Módulo %1 não encontrado (libPKG_%1.so).").arg(code));
    auto m = std::make_unique<Module>();
    m->code = code;
    m->lib = std::make_unique<QLibrary>(path);
    if (!m->lib->load())
        throw Error(QStringLiteral("Não foi possível carregar o módulo %1: %2").arg(code, m->lib->errorString()));
    using Fn = void (*)();
    m->initialize = reinterpret_cast<Fn>(m->lib->resolve("Initialize"));
    m->finalize = reinterpret_cast<Fn>(m->lib->resolve("Finalize"));
    m->iniProc = reinterpret_cast<Fn>(m->lib->resolve("IniProc"));
    m->iniProcParams = reinterpret_cast<void (*)(const QVariantList*)>(m->lib->resolve("IniProcParams"));
    if (!m->iniProc) {
        const QString why = m->lib->errorString();
        m->lib->unload();
        throw Error(QStringLiteral("O módulo %1 não é um módulo válido (sem IniProc): %2").arg(code, why));
    }
    if (m->initialize)
        m->initialize();
    Module& ref = *m;
    m_modules.insert(code, m.get());
    m_owned.push_back(std::move(m));
    return ref;
}

void Host::open(const QString& code, const QVariantList& params)
{
    Module& m = load(code);
    if (!params.isEmpty()) {
        if (!m.iniProcParams)
            throw Error(QStringLiteral("O módulo %1 não recebe parâmetros.").arg(code));
        m.iniProcParams(&params);
    } else {
        m.iniProc();
    }
}

void Host::unloadAll()
{
    for (auto it = m_owned.rbegin(); it != m_owned.rend(); ++it)
        if ((*it)->finalize)
            (*it)->finalize();
    m_modules.clear();
    m_owned.clear(); // QLibrary objects go; the code stays mapped until exit
}

QString Host::helpPage(int context) const
{
    for (const QString& dir : helpDirs) {
        const QString p = QDir(dir).filePath(QStringLiteral("%1.html").arg(context));
        if (QFileInfo::exists(p))
            return QFileInfo(p).canonicalFilePath();
    }
    return {};
}

QList<QPair<QString, QString>> Host::menuModules()
{
    return {{QStringLiteral("PED03600"), QStringLiteral("Comissão do Vendedor")}};
}

} // namespace host
