#pragma once
// The main form of the reports server: a black header with the user caption and the menu icon, a body
// holding every screen of the session as a frame (exactly one visible), and the menu that comes down from
// the top.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/web/Form.h"

class TUniFrameLogin;
class TUniFrameVendaPorPeriodo;
class TUniFrameResultadoVendaPorPeriodo;
class TUniFrameListaProdutos;
class TUniFrameListaClientes;
class TUniFrameMovimentacaoCaixa;
class TUniFrameResultadoMovimentacaoCaixa;
class TUniFrameResumoCaixa;
class TUniFrameResultadoResumoCaixa;
class TUniFrameNFe;
class TUniFrameResultadoNFe;
class TUniFrameContasReceber;
class TUniFrameResultadoContasReceber;
class TUniFrameOpcoes;

class TMainmForm : public web::Form {
public:
    TMainmForm();

    web::Panel* UnimPanel1;            // the header
    web::Label* UnimLabelUsuario;      // "Usuário: " and the name after login
    web::Image* UnimImageMenu;         // hidden until the first login
    web::Panel* UnimPanelPrincipal;    // the body: owner of every screen
    web::Menu* UnimMenu1;

    // The screens, one of each per session; null until the session start built them (a start that ended
    // early leaves the later ones null). Their order here is the order of every screen switch.
    TUniFrameLogin* FrameLogin = nullptr;
    TUniFrameVendaPorPeriodo* FrameVendaPorPeriodo = nullptr;
    TUniFrameResultadoVendaPorPeriodo* FrameResultadoVendaPorPeriodo = nullptr;
    TUniFrameListaProdutos* FrameListaProdutos = nullptr;
    TUniFrameListaClientes* FrameListaClientes = nullptr;
    TUniFrameMovimentacaoCaixa* FrameMovimentacaoCaixa = nullptr;
    TUniFrameResultadoMovimentacaoCaixa* FrameResultadoMovimentacaoCaixa = nullptr;
    TUniFrameResumoCaixa* FrameResumoCaixa = nullptr;
    TUniFrameResultadoResumoCaixa* FrameResultadoResumoCaixa = nullptr;
    TUniFrameNFe* FrameNFe = nullptr;
    TUniFrameResultadoNFe* FrameResultadoNFe = nullptr;
    TUniFrameContasReceber* FrameContasReceber = nullptr;
    TUniFrameResultadoContasReceber* FrameResultadoContasReceber = nullptr;
    TUniFrameOpcoes* FrameOpcoes = nullptr;

    // The session start: connects to the database of the connection file and builds the screens.
    void UnimFormShow();
    void UnimImageMenuClick();
    void UnimMenu1Click(int menuId);

    // The screen switch: walks the screens in their order, hiding each one before target, runs load (if
    // any) at target and then shows it, and hides the ones after it. A load that throws ends the switch
    // there: the screens before target are hidden, target is not shown, the ones after keep their state.
    // A screen that the session start never built raises an error asking for a reload.
    void Switch(web::Frame* target, const std::function<void()>& load = {});

    // The switches of the options screen's tiles and the menu's items (the menu closes only after the switch).
    void ShowOpcoes();
    void ShowClientes();
    void ShowProdutos();
    void ShowVendaPorPeriodo();
    void ShowMovimentacaoCaixa();
    void ShowResumoCaixa();
    void ShowNFe();
    void ShowContasReceber();
    void ShowLogin();

private:
    template <class F>
    F* CreateScreen(const char* name, bool visible);
    std::array<web::Frame*, 14> ScreensInOrder() const;
};

// The main form of the session on whose behalf the calling thread runs.
TMainmForm& MainmForm();

// The first line of a text file, without its line break ("\n", "\r\n" or "\r"), untrimmed. Throws
// std::runtime_error "File not found" when the file does not exist, another text when it cannot be read.
std::string ReadFirstLine(const std::string& path);

// Replaces the first parameter line that contains "Database" (exact case, anywhere in the line) by
// "DataBase=" + location. Returns false when no line contains it.
bool ReplaceDatabaseParam(std::vector<std::string>& params, const std::string& location);
