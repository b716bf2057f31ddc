// The shell with the real module libraries, a real server and database:
// loading, screen lifecycle, the filter record, module failures, opening
// the invoice module, error reporting and an expired session.
#include "HostFixture.h"

#include <QAction>

#include <QScrollBar>

#include "shared/Globals.h"
#include "core/DateUtil.h"
#include "core/FwError.h"

#include <QFile>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace testsupport;

namespace {

TEST_F(HostFixture, IniProcTwiceShowsOneScreenAndUnitsStartOnceInOrder)
{
    shell.open(QStringLiteral("PED03600"));
    shell.open(QStringLiteral("PED03600"));
    settle();
    ASSERT_EQ(screens().size(), 1);
    EXPECT_EQ(screens().first(), Cli_ped03600::frmComissaoVend);
    EXPECT_TRUE(Cli_ped03600::boIdCriado);
    EXPECT_EQ(PackageUnits::Log().mid(0, 3),
              QStringList({"Cli_ped03602+", "Cli_ped03601+", "Cli_ped03600+"}));
    // a second registration starts no unit again, and the first
    // unregistration ends none
    const int before = static_cast<int>(PackageUnits::Log().size());
    shell.module(QStringLiteral("PED03600"))->initialize();
    shell.module(QStringLiteral("PED03600"))->finalize();
    EXPECT_EQ(PackageUnits::Log().size(), before);
    // the screen took the login's branch and was shown in its designed size
    TfrmComissaoVend* screen = screens().first();
    EXPECT_EQ(screen->medCdFilial->text(), branch);
    EXPECT_EQ(screen->edtNmFilial->text(), QStringLiteral("Filial Campinas"));
    EXPECT_TRUE(screen->medCdFilial->isEnabled()); // PED03600 is not bound to 0002
    EXPECT_FALSE(qobject_cast<QMdiSubWindow*>(screen->parentWidget())->isMaximized());
    EXPECT_EQ(screen->size(), QSize(980, 499));

    // leaving the branch loads its parameters and, through the filter, its orders
    screen->medCdFilialExit();
    settle();
    EXPECT_GT(screen->cdsPedido.recordCount(), 0);
    main->resize(1100, 640);
    shoot(*main, "comissao-pedidos.png");
    screen->mnuFormularioClick();
    settle();
    shoot(*main, "comissao-itens.png");
}

// The demo's path: signed in to a branch the module is bound to, the screen
// takes that branch for good and loads its orders as it opens.
TEST_F(HostFixture, ModuleBoundToTheLoginsBranchLoadsItsOrdersOnOpening)
{
    shell.logout();
    shell.login({QStringLiteral("127.0.0.1:%1").arg(proxy.port), QStringLiteral("sqlite:") + s.url.path,
                 QStringLiteral("ADM"), s.password(QStringLiteral("ADM")), QStringLiteral("0001")});
    proxy.clear();
    modals = 0;
    TfrmComissaoVend* sc = openScreen();
    ASSERT_NE(sc, nullptr);
    settle();
    EXPECT_EQ(sc->medCdFilial->text(), QStringLiteral("0001"));
    EXPECT_FALSE(sc->edtNmFilial->text().isEmpty());
    EXPECT_EQ(modals, 1); // the filter dialog, confirmed
    ASSERT_EQ(proxy.count("GetPedido"), 1u);
    EXPECT_EQ(proxy.params("GetPedido")[0][28], "0001");
    EXPECT_GT(sc->cdsPedido.recordCount(), 0);
    // the branch cannot be changed, whatever state the screen goes through
    for (QWidget* w : {static_cast<QWidget*>(sc->medCdFilial), static_cast<QWidget*>(sc->btnFilial),
                       static_cast<QWidget*>(sc->lblFilial)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    sc->mnuFormularioClick();
    settle();
    sc->mnuFolhaDadosClick();
    settle();
    EXPECT_FALSE(sc->medCdFilial->isEnabled());
    // opened again from the menu: the same screen, nothing asked twice
    shell.open(QStringLiteral("PED03600"));
    settle();
    EXPECT_EQ(screens().size(), 1);
    EXPECT_EQ(proxy.count("GetPedido"), 1u);
}

TEST_F(HostFixture, LoginDialogHelpAndTheEmptyMainWindow)
{
    main->resize(900, 500);
    settle();
    shoot(*main, "janela-principal.png");
    host::LoginDialog dlg(main.get());
    dlg.setData({QStringLiteral("127.0.0.1:8080"), QStringLiteral("sqlite:/srv/ped/demo.db"), QStringLiteral("ADM"), {},
                 QStringLiteral("0001")});
    dlg.show();
    settle();
    shoot(dlg, "login.png");
    // a wrong password keeps the dialog open and says why
    dlg.tryLogin = [this](const host::LoginData& d) {
        try {
            shell.login(d);
            return true;
        } catch (...) {
            host::reportError(std::current_exception());
            return false;
        }
    };
    dlg.setData({QStringLiteral("127.0.0.1:%1").arg(s.port), QStringLiteral("sqlite:") + s.url.path,
                 QStringLiteral("ADM"), QStringLiteral("errada"), QStringLiteral("0001")});
    dlg.accept();
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_EQ(ui.lastText(), QStringLiteral("Operador ou senha inválidos."));

    // F1 on the commission screen opens its help page
    QString page;
    shell.showHelp = [&](int, const QString& p) { page = p; };
    shell.open(QStringLiteral("PED03600"));
    settle();
    screens().first()->sbtAjudaClick();
    EXPECT_TRUE(page.endsWith(QStringLiteral("/12203600.html"))) << page.toStdString();
}

TEST_F(HostFixture, LoginTakesTheCommandLineAndLeavesNoSessionWhenTheDatabaseFails)
{
    // what the command line gives fills the dialog, an operator or not
    host::LoginData seen;
    ui.onModal = [&](QObject* d) {
        if (auto* l = qobject_cast<host::LoginDialog*>(d))
            seen = l->data();
        return 0;
    };
    EXPECT_FALSE(main->runLogin({QStringLiteral("127.0.0.1:9"), QStringLiteral("sqlite:/outro.db"), {}, {}, QStringLiteral("0003")}));
    EXPECT_EQ(seen.server, QStringLiteral("127.0.0.1:9"));
    EXPECT_EQ(seen.db, QStringLiteral("sqlite:/outro.db"));
    EXPECT_EQ(seen.branch, QStringLiteral("0003"));
    EXPECT_EQ(seen.operador, QStringLiteral("ADM"));

    auto sessions = [&] { return s.db->scalar(QStringLiteral("SELECT COUNT(*) FROM SESSAO")).toInt(); };
    shell.logout();
    const int before = sessions();
    const QString server = QStringLiteral("127.0.0.1:%1").arg(s.port);
    auto refusal = [&](const host::LoginData& d) {
        try {
            shell.login(d);
        } catch (const fw::Error& e) {
            return e.text();
        }
        return QStringLiteral("entrou");
    };
    // an empty or malformed database says which form it takes, before any session
    EXPECT_EQ(refusal({server, {}, QStringLiteral("ADM"), s.password(QStringLiteral("ADM")), QStringLiteral("0001")}),
              QStringLiteral("Informe o banco de dados: sqlite:CAMINHO ou firebird://USUÁRIO:SENHA@SERVIDOR/CAMINHO."));
    EXPECT_TRUE(refusal({server, QStringLiteral("mysql://x"), QStringLiteral("ADM"), s.password(QStringLiteral("ADM")),
                         QStringLiteral("0001")})
                    .endsWith(QStringLiteral("Use sqlite:CAMINHO ou firebird://USUÁRIO:SENHA@SERVIDOR/CAMINHO.")));
    // a database without the branch: the session the server opened is closed again
    EXPECT_EQ(refusal({server, QStringLiteral("sqlite:") + s.url.path, QStringLiteral("ADM"), s.password(QStringLiteral("ADM")),
                       QStringLiteral("9999")}),
              QStringLiteral("Filial de processamento 9999 não cadastrada."));
    EXPECT_EQ(sessions(), before);
    EXPECT_FALSE(shell.loggedIn());
}

TEST_F(HostFixture, ReopenedScreenHasAFreshFilterWhileCodeListsKeepTheirValues)
{
    shell.open(QStringLiteral("PED03600"));
    settle();
    Cli_ped03600::Filtro.boNormal = false;
    Cli_ped03600::Filtro.Cliente.stLista = QStringLiteral("CLI00001");
    Cli_ped03600::stPrioridade = QStringLiteral("21");
    screens().first()->sbtFecharClick();
    settle();
    EXPECT_TRUE(screens().isEmpty());
    EXPECT_FALSE(Cli_ped03600::boIdCriado);
    EXPECT_EQ(Cli_ped03600::frmComissaoVend, nullptr);

    shell.open(QStringLiteral("PED03600"));
    settle();
    ASSERT_EQ(screens().size(), 1);
    EXPECT_TRUE(Cli_ped03600::Filtro.boNormal);
    EXPECT_TRUE(Cli_ped03600::Filtro.Cliente.stLista.isEmpty());
    EXPECT_EQ(Cli_ped03600::Filtro.dtAteEmissao, fw::date::today());
    EXPECT_EQ(Cli_ped03600::Filtro.dtDeEmissao, fw::date::today() - 8);
    EXPECT_EQ(Cli_ped03600::stPrioridade, QStringLiteral("21"));
}

TEST_F(HostFixture, ScreenOpensMaximisedOnA640By480Desktop)
{
    fw::SetDesktopSize(QSize(640, 480));
    shell.open(QStringLiteral("PED03600"));
    settle();
    ASSERT_EQ(screens().size(), 1);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(screens().first()->parentWidget())->isMaximized());
    main->resize(640, 480);
    TfrmComissaoVend* sc = screens().first();
    sc->medCdFilialExit();
    settle();
    shoot(*main, "comissao-640x480.png");
    // nothing reaches past the window: every command, the screen code and
    // the grid's scroll bar are inside it, on both pages
    for (int page = 0; page < 2; ++page) {
        sc->pgcPadrao->setCurrentIndex(page);
        settle();
        const QRect inside = sc->rect();
        for (QWidget* w : sc->findChildren<QWidget*>()) {
            if (!w->isVisible() || (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w)
                                    && !qobject_cast<QScrollBar*>(w)))
                continue;
            const QRect r(w->mapTo(sc, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(r)) << w->objectName().toStdString() << " at " << r.x() << "," << r.width();
        }
    }
    EXPECT_TRUE(sc->findChild<fw::TCompactRow*>(QStringLiteral("panBotoes"))->compact());
    EXPECT_EQ(sc->sbtIncluir->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(sc->sbtIncluir->accessibleName(), QStringLiteral("Incluir"));
    // back at a wide window the captions return
    fw::SetDesktopSize(QSize(1280, 1024));
    qobject_cast<QMdiSubWindow*>(sc->parentWidget())->showNormal();
    sc->parentWidget()->resize(1200, 600);
    settle();
    EXPECT_FALSE(sc->findChild<fw::TCompactRow*>(QStringLiteral("panBotoes"))->compact());
    EXPECT_EQ(sc->sbtIncluir->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

// The branch bar's commands say in full what they do when the window has
// the room, and shrink to their icons only when it has not.
TEST_F(HostFixture, BranchBarCommandsShowTheirWholeCaptionsWhenThereIsRoom)
{
    TfrmComissaoVend* sc = openLoaded();
    ASSERT_NE(sc, nullptr);
    auto* bar = sc->findChild<fw::TCompactRow*>(QStringLiteral("panFilial"));
    ASSERT_NE(bar, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(sc->parentWidget());
    main->resize(1280, 800);
    sub->resize(1250, 600);
    settle();
    EXPECT_FALSE(bar->compact());
    EXPECT_EQ(sc->sbtNotaPed->text(), QStringLiteral("Nota Fiscal do Pedido"));
    EXPECT_EQ(sc->sbtBuscaComissao->text(), QStringLiteral("Busca Percentual de Comissão Automático"));
    for (QToolButton* b : {sc->sbtNotaPed, sc->sbtBuscaComissao}) {
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString() << " is cut";
    }
    sub->resize(560, 400);
    settle();
    EXPECT_TRUE(bar->compact());
    for (QToolButton* b : {sc->sbtNotaPed, sc->sbtBuscaComissao}) {
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_EQ(b->accessibleName(), b->text()); // still named in full
    }
}

TEST_F(HostFixture, MissingAndBrokenModulesAreMessagesNotCrashes)
{
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("libPKG_PED09999.so")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no library");
    junk.close();
    shell.moduleDirs.prepend(dir.path());
    main->openModule(QStringLiteral("PED09999"));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.lastText().startsWith(QStringLiteral("Não foi possível carregar o módulo PED09999"))) << ui.lastText().toStdString();
    main->openModule(QStringLiteral("PED07777"));
    EXPECT_EQ(ui.lastText(), QStringLiteral("Módulo PED07777 não encontrado (libPKG_PED07777.so)."));
    EXPECT_EQ(ui.messages.back().type, fw::MsgType::Error);
    // the shell goes on
    shell.open(QStringLiteral("PED03600"));
    settle();
    EXPECT_EQ(screens().size(), 1);
}

TEST_F(HostFixture, LoadBplOpensTheInvoicesOfTheOrder)
{
    const auto rows = s.db->rows(QStringLiteral(
        "SELECT CDFILIAL, NRPEDIDO, COUNT(*) FROM NOTAFISCAL GROUP BY CDFILIAL, NRPEDIDO ORDER BY 3 DESC, 1, 2"));
    ASSERT_FALSE(rows.empty());
    const QString b = rows[0][0].toString(), o = rows[0][1].toString();
    fw::LoadBPL(QStringLiteral("PED00103"), {b, o});
    settle();
    auto* sub = main->mdiArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    auto* grid = sub->findChild<fw::TDBGrid*>(QStringLiteral("dbgPadrao"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->rowCount(), rows[0][2].toInt());
    auto* label = sub->findChild<QLabel*>(QStringLiteral("lblPedido"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Filial %1 - Pedido %2").arg(b, o));
    main->resize(900, 500);
    shoot(*main, "nota-fiscal.png");
}

TEST_F(HostFixture, NewWindowsOpenFullyVisibleAndCascadingKeepsTheirSizes)
{
    fw::SetDesktopSize(QSize(1920, 1080)); // the screens open at their designed size
    main->resize(1280, 860);
    settle();
    shell.open(QStringLiteral("PED03600"));
    settle();
    const auto rows = s.db->rows(QStringLiteral("SELECT CDFILIAL, NRPEDIDO FROM NOTAFISCAL ORDER BY 1, 2"));
    ASSERT_FALSE(rows.empty());
    fw::LoadBPL(QStringLiteral("PED00103"), {rows[0][0], rows[0][1]});
    settle();
    QMdiArea* area = main->mdiArea();
    const QRect room = area->viewport()->rect();
    const auto windows = area->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(windows.size(), 2);
    std::vector<QSize> sizes;
    for (QMdiSubWindow* w : windows) {
        EXPECT_TRUE(room.contains(w->geometry())) << w->widget()->objectName().toStdString() << " at " << w->x() << ","
                                                  << w->y() << " " << w->width() << "x" << w->height();
        sizes.push_back(w->size());
    }
    // Janelas -> Cascata
    QAction* cascade = main->findChild<QAction*>(QStringLiteral("mnuCascata"));
    ASSERT_NE(cascade, nullptr);
    cascade->trigger();
    settle();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(windows[i]->size(), sizes[static_cast<size_t>(i)]) << i;
        EXPECT_TRUE(room.contains(windows[i]->geometry())) << i;
    }
    EXPECT_GT(windows[1]->y(), windows[0]->y()); // one below the other, both title bars visible
    main->resize(900, 500);
    shoot(*main, "janelas-cascata.png");
}

TEST_F(HostFixture, ServerFailuresReachTheErrorBoxAndAnExpiredSessionAsksForLoginAgain)
{
    shell.open(QStringLiteral("PED03600"));
    settle();
    TfrmComissaoVend* screen = screens().first();
    // the session is revoked behind the shell's back
    httplib::Headers h{{"Authorization", "Bearer " + fw::ctx().login.token.toStdString()}};
    ASSERT_EQ(s.client->Delete("/session", h)->status, 204);
    ui.messages.clear();
    QTest::mouseClick(screen->sbtBuscaComissao, Qt::LeftButton); // dialog, then a refresh that fails
    settle();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().text, QStringLiteral("Sessão expirada ou inválida. Entre novamente."));
    EXPECT_EQ(ui.messages.back().type, fw::MsgType::Error);
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(screens().size(), 1); // the shell and the screen are still there
    EXPECT_TRUE(shell.loggedIn());
    // and the new session serves the screen again
    ui.messages.clear();
    screen->sbtVerificarClick();
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(HostFixture, BranchChecksParametersOnceAndPriceModeColumns)
{
    shell.open(QStringLiteral("PED03600"));
    settle();
    TfrmComissaoVend* screen = screens().first();
    ui.messages.clear();
    screen->medCdFilial->clear();
    EXPECT_THROW(screen->medCdFilialExit(), fw::Abort);
    EXPECT_EQ(ui.lastText(), QStringLiteral("Filial deve ser informada."));
    screen->medCdFilial->setText(QStringLiteral("9999"));
    EXPECT_THROW(screen->medCdFilialExit(), fw::Abort);
    EXPECT_EQ(ui.lastText(), QStringLiteral("Filial não cadastrada."));
    EXPECT_EQ(QApplication::focusWidget(), screen->medCdFilial);

    // 0002 prices by conversion factor
    screen->medCdFilial->setText(QStringLiteral("2"));
    modals = 0;
    screen->medCdFilialExit();
    EXPECT_EQ(screen->medCdFilial->text(), QStringLiteral("0002"));
    EXPECT_EQ(screen->lastBranch(), QStringLiteral("0002"));
    EXPECT_EQ(fw::IndiceCol(*screen->dbgItemPedido, QStringLiteral("SGFATPRECO")), 6);
    EXPECT_EQ(fw::IndiceCol(*screen->dbgItemPedido, QStringLiteral("QTITEMPED2")), 7);
    EXPECT_EQ(fw::IndiceCol(*screen->dbgItemPedido, QStringLiteral("SGUNIDPAI")), 8);
    EXPECT_EQ(fw::IndiceCol(*screen->dbgItemPedido, QStringLiteral("VRPREUNITPED")), -1);
    EXPECT_EQ(screen->dbgItemPedido->column(7).Width, 64);
    EXPECT_GE(screen->dbgItemPedido->columnWidth(7), 64); // never narrower than its title
    // the same branch again only opens the filter
    const size_t reads = ui.busyKinds.size();
    screen->medCdFilialExit();
    EXPECT_EQ(modals, 2);
    EXPECT_EQ(ui.busyKinds.size() - reads, 2u); // the order list and its first order, no parameters

    // 0001 prices by unit: the columns swap back
    screen->medCdFilial->setText(QStringLiteral("0001"));
    screen->medCdFilialExit();
    EXPECT_EQ(fw::IndiceCol(*screen->dbgItemPedido, QStringLiteral("VRPREUNITPED")), 6);
    EXPECT_EQ(fw::IndiceCol(*screen->dbgItemPedido, QStringLiteral("VrTotal")), 7);
    EXPECT_EQ(fw::IndiceCol(*screen->dbgItemPedido, QStringLiteral("SGFATPRECO")), -1);
    EXPECT_EQ(ui.busyDepth, 0);
}

TEST(FilterRecord, DefaultsAndTypeInformation)
{
    TFiltro f;
    f.NrPedido.stLista = QStringLiteral("x");
    DefaultFiltro(f, 46000);
    EXPECT_FALSE(f.NrPedido.boIntervalo);
    EXPECT_TRUE(f.NrPedido.boTodos);
    EXPECT_TRUE(f.NrPedido.stLista.isEmpty());
    EXPECT_TRUE(f.boNormal && f.boAlta && f.boUrgente);
    EXPECT_TRUE(f.boPPendente);
    EXPECT_FALSE(f.boPAndamento || f.boPLiquidado || f.boPCancelado || f.boPParcialmente);
    EXPECT_TRUE(f.boIPendente && f.boIConfirmado && f.boIAprovado && f.boILiquidado && f.boICancelado
                && f.boIParcialmente);
    EXPECT_TRUE(f.Produto.boTodos && f.Vendedor.boTodos && f.Cliente.boTodos && f.MuniciCli.boTodos);
    EXPECT_TRUE(f.boSemEntrega);
    EXPECT_EQ(f.dtDeEntrega, 0.0);
    EXPECT_FALSE(f.boSemEmissao);
    EXPECT_EQ(f.dtDeEmissao, 45992.0);
    EXPECT_EQ(f.dtAteEmissao, 46000.0);
    EXPECT_TRUE(f.boPedido);
    EXPECT_FALSE(f.boOrcamento);

    const TTypeInfo* t = PED03600_TypeInfo("TFiltro");
    ASSERT_NE(t, nullptr);
    QStringList names;
    for (int i = 0; i < t->fieldCount; ++i)
        names << QLatin1String(t->fields[i].name);
    EXPECT_EQ(names.join(','), QStringLiteral(
        "NrPedido,boNormal,boAlta,boUrgente,boPPendente,boPAndamento,boPLiquidado,boPCancelado,boPParcialmente,"
        "boIPendente,boIConfirmado,boIAprovado,boILiquidado,boICancelado,boIParcialmente,Produto,Vendedor,Cliente,"
        "boSemEntrega,dtDeEntrega,dtAteEntrega,boSemEmissao,dtDeEmissao,dtAteEmissao,boPedido,boOrcamento,"
        "MuniciCli,stCdFilial,Ordem"));
    for (int i = 1; i < t->fieldCount; ++i)
        EXPECT_GT(t->fields[i].offset, t->fields[i - 1].offset) << t->fields[i].name; // declared order
    EXPECT_NE(PED03600_TypeInfo("TNrPedido"), nullptr);
    EXPECT_EQ(PED03600_TypeInfo("TOrdem")->fieldCount, 1);
    EXPECT_EQ(PED03600_TypeInfo("TNada"), nullptr);
    f.Ordem.stOrdemCompra = QStringLiteral("OC-77");
    const QString text = DescribeRecord(*t, &f);
    EXPECT_TRUE(text.contains(QStringLiteral("NrPedido.boTodos = True")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ordem.stOrdemCompra = 'OC-77'")));
    EXPECT_TRUE(text.contains(QStringLiteral("dtAteEmissao = 46000.0")));
}

} // namespace

namespace {

// The shell beside a second server on the same database that speaks HTTPS
// only, with a certificate made for 127.0.0.1 that no authority signed.
class HttpsTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        std::string error;
        tls = makeCertificate(dir, error);
        ASSERT_FALSE(tls.cert.isEmpty()) << error;
        https = std::make_unique<HttpsServer>(s.url, tls);
        shell.logout();
        qunsetenv("PED_CA_FILE");
    }
    void TearDown() override
    {
        // close what keeps connections open before the server stops
        main->mdiArea()->closeAllSubWindows();
        settle();
        shell.logout();
        qunsetenv("PED_CA_FILE");
        https.reset();
        HostFixture::TearDown();
    }
    host::LoginData login()
    {
        return {QStringLiteral("https://127.0.0.1:%1").arg(https->port), QStringLiteral("sqlite:") + s.url.path,
                QStringLiteral("ADM"), s.password(QStringLiteral("ADM")), branch};
    }
    void trust() const { qputenv("PED_CA_FILE", tls.cert.toLocal8Bit()); }

    QTemporaryDir dir;
    TlsFiles tls;
    std::unique_ptr<HttpsServer> https;
};

// Signing in to a server that speaks HTTPS: a certificate nobody vouches for
// is refused with its reason; trusted, the screen loads its orders over it.
TEST_F(HttpsTest, LoginOverHttpsChecksTheCertificateAndTheScreenWorksOverIt)
{
    const host::LoginData d = login();
    try {
        shell.login(d);
        ADD_FAILURE() << "signed in with an unknown certificate";
    } catch (const fw::Error& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Conexão segura com o servidor https://127.0.0.1:"))) << e.text().toStdString();
    }
    trust();
    proxy.clear();
    ASSERT_NO_THROW(shell.login(d));
    EXPECT_TRUE(fw::ctx().login.webTls);
    TfrmComissaoVend* sc = openLoaded();
    ASSERT_NE(sc, nullptr);
    EXPECT_GT(sc->cdsPedido.recordCount(), 0);
    EXPECT_EQ(proxy.count("GetPedido"), 0u) << "the orders came by plain HTTP";
}

// Signed in over HTTPS, the filter dialog's own connection uses it too: its
// municipality, salesman and order-number pickers get their lists.
TEST_F(HttpsTest, FilterPickersWorkOverTheLoginsHttps)
{
    trust();
    ASSERT_NO_THROW(shell.login(login()));
    TfrmComissaoVend* sc = openLoaded();
    ASSERT_NE(sc, nullptr);
    {
        TfrmFiltroComisVend d(sc);
        d.FormCreate();
        d.show();
        settle();
        d.FormActivate();
        QStringList lists;
        ui.onPesquisaLista = [&](fw::RecordSet& rs, const QString& key, const QString&, QString&) {
            lists << QStringLiteral("%1:%2").arg(key).arg(rs.recordCount() > 0);
            return false;
        };
        ui.messages.clear();
        for (QRadioButton* option : {d.rbtLMuniciCli, d.rbtLVendedor, d.rbtLNrPedido}) {
            option->setChecked(true);
            option->setFocus();
            settle();
            QTest::keyClick(option, Qt::Key_F9);
        }
        EXPECT_EQ(lists, QStringList({"CONCATENADOS:1", "CDVENDEDOR:1", "NRPEDIDO:1"}));
        EXPECT_TRUE(ui.messages.empty()) << ui.lastText().toStdString();
        d.FormClose();
    }
}

} // namespace
