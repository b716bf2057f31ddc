#include "MainWindow.h"

#include "widgets/Mdi.h"

#include "core/Context.h"
#include "core/FwError.h"
#include "widgets/QtUi.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace host {

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool HostApplication::notify(QObject* receiver, QEvent* e)
{
    try {
        return QApplication::notify(receiver, e);
    } catch (...) {
        fw::reportException(std::current_exception());
        return false;
    }
}

void reportError(std::exception_ptr e)
{
    const QString text = fw::exceptionText(e);
    if (text.isEmpty())
        return;
    if (fw::ctx().hasUi())
        fw::ctx().ui().showMessage(text, fw::MsgType::Error, fw::Buttons::Ok, 0);
}

namespace {
// A labelled line edit of a dialog's form, named for tools and tests.
QLineEdit* addField(QWidget* owner, QFormLayout* form, const char* name, const QString& label)
{
    auto* e = new QLineEdit(owner);
    e->setObjectName(QLatin1String(name));
    e->setAccessibleName(QString(label).remove(QLatin1Char('&')));
    form->addRow(label, e);
    return e;
}
} // namespace

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Entrar no sistema de pedidos"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto edit = [this, form](const char* name, const QString& label) { return addField(this, form, name, label); };
    edtOperador = edit("edtOperador", QStringLiteral("&Operador"));
    edtSenha = edit("edtSenha", QStringLiteral("&Senha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtFilial = edit("edtFilial", QStringLiteral("&Filial de processamento"));
    edtFilial->setMaxLength(4);
    edtServidor = edit("edtServidor", QStringLiteral("Ser&vidor (endereço:porta)"));
    edtServidor->setToolTip(QStringLiteral("ENDEREÇO:PORTA, ou https://ENDEREÇO:PORTA quando o servidor usa HTTPS"));
    edtBanco = edit("edtBanco", QStringLiteral("&Banco de dados"));
    edtBanco->setToolTip(QStringLiteral("sqlite:CAMINHO ou firebird://USUÁRIO:SENHA@SERVIDOR/CAMINHO"));
    lay->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&Entrar"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
    QSettings s;
    LoginData d;
    d.operador = s.value(QStringLiteral("login/operator")).toString();
    d.branch = s.value(QStringLiteral("login/branch")).toString();
    d.server = s.value(QStringLiteral("login/server"), QStringLiteral("127.0.0.1:8080")).toString();
    d.db = s.value(QStringLiteral("login/db")).toString();
    setData(d);
    resize(460, sizeHint().height());
}

LoginData LoginDialog::data() const
{
    return {edtServidor->text().trimmed(), edtBanco->text().trimmed(), edtOperador->text().trimmed(),
            edtSenha->text(), edtFilial->text().trimmed()};
}

void LoginDialog::setData(const LoginData& d)
{
    edtOperador->setText(d.operador);
    edtSenha->setText(d.password);
    edtFilial->setText(d.branch);
    edtServidor->setText(d.server);
    edtBanco->setText(d.db);
    (d.operador.isEmpty() ? edtOperador : edtSenha)->setFocus();
}

void LoginDialog::accept()
{
    const LoginData d = data();
    if (tryLogin && !tryLogin(d)) {
        edtSenha->selectAll();
        edtSenha->setFocus();
        return;
    }
    QSettings s;
    s.setValue(QStringLiteral("login/operator"), d.operador);
    s.setValue(QStringLiteral("login/branch"), d.branch);
    s.setValue(QStringLiteral("login/server"), d.server);
    s.setValue(QStringLiteral("login/db"), d.db);
    QDialog::accept();
}

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAlterarSenha"));
    setWindowTitle(QStringLiteral("Alterar senha"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto edit = [this, form](const char* name, const QString& label) {
        QLineEdit* e = addField(this, form, name, label);
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    edtSenhaAtual = edit("edtSenhaAtual", QStringLiteral("Senha &atual"));
    edtNovaSenha = edit("edtNovaSenha", QStringLiteral("&Nova senha"));
    edtNovaSenha->setToolTip(QStringLiteral("Ao menos %1 caracteres.").arg(kMinLength));
    edtConfirmacao = edit("edtConfirmacao", QStringLiteral("&Confirme a nova senha"));
    lay->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    btnAlterar = buttons->addButton(QStringLiteral("A&lterar"), QDialogButtonBox::AcceptRole);
    btnAlterar->setObjectName(QStringLiteral("btnAlterar"));
    btnAlterar->setDefault(true);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
    edtSenhaAtual->setFocus();
}

void PasswordDialog::accept()
{
    auto refuse = [](QLineEdit* e, const QString& text) {
        fw::ctx().ui().showMessage(text, fw::MsgType::Warning, fw::Buttons::Ok, 0);
        e->selectAll();
        e->setFocus();
    };
    const QString current = edtSenhaAtual->text();
    const QString next = edtNovaSenha->text();
    if (current.isEmpty())
        return refuse(edtSenhaAtual, QStringLiteral("Informe a senha atual."));
    if (next.size() < kMinLength)
        return refuse(edtNovaSenha, QStringLiteral("A nova senha deve ter ao menos %1 caracteres.").arg(kMinLength));
    if (next == current)
        return refuse(edtNovaSenha, QStringLiteral("A nova senha deve ser diferente da atual."));
    if (edtConfirmacao->text() != next)
        return refuse(edtConfirmacao, QStringLiteral("A confirmação não confere com a nova senha."));
    if (tryChange && !tryChange(current, next)) {
        edtSenhaAtual->selectAll();
        edtSenhaAtual->setFocus();
        return;
    }
    QDialog::accept();
}

MainWindow::MainWindow(Host& host) : m_host(host)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("Pedidos de Venda"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiPrincipal"));
    setCentralWidget(m_mdi);
    QMenu* modules = menuBar()->addMenu(QStringLiteral("&Módulos"));
    modules->setObjectName(QStringLiteral("mnuModulos"));
    for (const auto& [code, title] : Host::menuModules()) {
        QAction* a = modules->addAction(QStringLiteral("%1 - %2").arg(code, title));
        a->setObjectName(QStringLiteral("mnu") + code);
        connect(a, &QAction::triggered, this, [this, c = code] { openModule(c); });
    }
    modules->addSeparator();
    QAction* quit = modules->addAction(QStringLiteral("&Sair"));
    quit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(quit, &QAction::triggered, this, &QWidget::close);
    QMenu* session = menuBar()->addMenu(QStringLiteral("&Sessão"));
    session->setObjectName(QStringLiteral("mnuSessao"));
    m_changePassword = session->addAction(QStringLiteral("Alterar &senha..."));
    m_changePassword->setObjectName(QStringLiteral("mnuAlterarSenha"));
    connect(m_changePassword, &QAction::triggered, this, &MainWindow::changePassword);
    QMenu* windows = menuBar()->addMenu(QStringLiteral("&Janelas"));
    windows->addAction(QStringLiteral("&Cascata"), this, [this] { fw::CascadeChildWindows(m_mdi); })
        ->setObjectName(QStringLiteral("mnuCascata"));
    windows->addAction(QStringLiteral("&Lado a lado"), m_mdi, &QMdiArea::tileSubWindows);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    statusBar()->addWidget(m_status, 1);
    resize(1100, 700);

    m_host.setMainWindow(this);
    fw::ctx().errorReporter = reportError;
    fw::ctx().help = [this](int context) { showHelp(context); };
    m_host.onSessionExpired = [this] {
        if (m_relogin)
            return;
        m_relogin = true;
        // after the failing handler has finished and shown its message
        QMetaObject::invokeMethod(this, [this] {
            if (!runLogin())
                close();
            m_relogin = false;
        }, Qt::QueuedConnection);
    };
    refreshStatus();
}

MainWindow::~MainWindow()
{
    fw::ctx().help = nullptr;
    fw::ctx().errorReporter = nullptr;
    m_host.onSessionExpired = nullptr;
    if (fw::ctx().mainWindow == this)
        m_host.setMainWindow(nullptr);
}

bool MainWindow::runLogin(const LoginData& given)
{
    LoginDialog dlg(this);
    // what was saved, or the session's own values when it is signing in
    // again; over them what the command line gave
    LoginData shown = dlg.data();
    if (!m_host.loginData().operador.isEmpty()) {
        shown = m_host.loginData();
        shown.password.clear();
    }
    for (auto [field, value] : {std::pair{&shown.server, given.server}, {&shown.db, given.db},
                                {&shown.operador, given.operador}, {&shown.password, given.password},
                                {&shown.branch, given.branch}})
        if (!value.isEmpty())
            *field = value;
    dlg.setData(shown);
    dlg.tryLogin = [this](const LoginData& d) {
        try {
            m_host.logout();
            m_host.login(d);
            return true;
        } catch (const PasswordChangeRequired&) {
            return firstPassword(d);
        } catch (...) {
            reportError(std::current_exception());
            return false;
        }
    };
    const bool ok = fw::ctx().ui().execModal(&dlg) == QDialog::Accepted;
    refreshStatus();
    return ok;
}

bool MainWindow::firstPassword(const LoginData& d)
{
    // The password typed was a first one: it is changed here, then used.
    fw::ctx().ui().showMessage(QStringLiteral("Sua senha é provisória. Escolha uma nova senha para entrar."),
                               fw::MsgType::Information, fw::Buttons::Ok, 0);
    PasswordDialog dlg(this);
    dlg.edtSenhaAtual->setText(d.password);
    dlg.edtNovaSenha->setFocus();
    QString chosen;
    dlg.tryChange = [&](const QString& current, const QString& next) {
        try {
            LoginData withCurrent = d;
            withCurrent.password = current;
            m_host.changePassword(withCurrent, next);
            chosen = next;
            return true;
        } catch (...) {
            reportError(std::current_exception());
            return false;
        }
    };
    if (fw::ctx().ui().execModal(&dlg) != QDialog::Accepted)
        return false;
    try {
        LoginData withNew = d;
        withNew.password = chosen;
        m_host.login(withNew);
        return true;
    } catch (...) {
        reportError(std::current_exception());
        return false;
    }
}

void MainWindow::changePassword()
{
    if (!m_host.loggedIn())
        return;
    PasswordDialog dlg(this);
    dlg.tryChange = [this](const QString& current, const QString& next) {
        try {
            LoginData d = m_host.loginData();
            d.password = current;
            m_host.changePassword(d, next);
            return true;
        } catch (...) {
            reportError(std::current_exception());
            return false;
        }
    };
    if (fw::ctx().ui().execModal(&dlg) == QDialog::Accepted)
        fw::ctx().ui().showMessage(QStringLiteral("Senha alterada."), fw::MsgType::Information, fw::Buttons::Ok, 0);
}

void MainWindow::refreshStatus()
{
    m_changePassword->setEnabled(m_host.loggedIn());
    const fw::LoginContext& lc = fw::ctx().login;
    if (!m_host.loggedIn()) {
        m_status->setText(QStringLiteral("Sem sessão"));
        return;
    }
    m_status->setText(QStringLiteral("Operador: %1   Filial: %2 - %3   Servidor: %4:%5")
                          .arg(lc.operador, lc.filiProc, lc.nomeFiliProc, lc.webUrl)
                          .arg(lc.webPort));
}

void MainWindow::openModule(const QString& code)
{
    fw::guarded([&] { m_host.open(code); });
}

void MainWindow::showHelp(int context)
{
    const QString page = m_host.helpPage(context);
    if (m_host.showHelp) {
        m_host.showHelp(context, page);
        return;
    }
    if (page.isEmpty()) {
        fw::ctx().ui().showMessage(QStringLiteral("Não há ajuda para o contexto %1.").arg(context),
                                   fw::MsgType::Information, fw::Buttons::Ok, 0);
        return;
    }
    auto* help = findChild<QTextBrowser*>(QStringLiteral("hlpAjuda"));
    if (!help) {
        help = new QTextBrowser(this);
        help->setObjectName(QStringLiteral("hlpAjuda"));
        help->setWindowFlag(Qt::Window);
        help->setOpenExternalLinks(false);
        help->resize(640, 520);
    }
    help->setSource(QUrl::fromLocalFile(page));
    help->setWindowTitle(QStringLiteral("Ajuda - %1").arg(help->documentTitle()));
    help->show();
    help->raise();
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    m_mdi->closeAllSubWindows();
    // a screen whose user chose to stay with the line being typed keeps the shell open
    for (const QMdiSubWindow* sub : m_mdi->subWindowList())
        if (sub->isVisible()) {
            e->ignore();
            return;
        }
    e->accept();
}

} // namespace host
