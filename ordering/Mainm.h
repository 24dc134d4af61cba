#pragma once
// The main form of the ordering server: a dark header with the screen title and the menu icon, a body
// holding every screen of the session as a frame (exactly one visible), and the slide-in menu.
#include <string>
#include <vector>

#include "platform/web/Form.h"

class TUniFrameLogin;
class TUniFrameSelecionaMesa;
class TUniFrameOpcoesMesa;
class TUniFrameListaCategorias;
class TUniFrameGravaPedido;
class TUniFrameConsultaConsumo;
class TUniFrameLancarProduto;
class TUniFrameListaProdutos;
class TUniFrameCodigoProduto;

class TMainmForm : public web::Form {
public:
    TMainmForm();

    web::Panel* pHeader;
    web::Image* UnimImageMenu;
    web::Label* UnimLabelMesa;
    web::Panel* pBody;
    web::Menu* UnimMenu1;

    // The screens, created by the session start in this order; null until created (a start that
    // ended early leaves the later ones null).
    TUniFrameLogin* FrameLogin = nullptr;
    TUniFrameSelecionaMesa* FrameSelecionaMesa = nullptr;
    TUniFrameOpcoesMesa* FrameOpcoesMesa = nullptr;
    TUniFrameListaCategorias* FrameListaCategorias = nullptr;
    TUniFrameGravaPedido* FrameGravaPedido = nullptr;   // the order working set; never shown
    TUniFrameConsultaConsumo* FrameConsultaConsumo = nullptr;
    TUniFrameLancarProduto* FrameLancarProduto = nullptr;
    TUniFrameListaProdutos* FrameListaProdutos = nullptr;
    TUniFrameCodigoProduto* FrameCodigoProduto = nullptr;

    // "1": items entered from the category list; "2": by product code; empty until either is taken.
    std::string StaTipoLancamentoProduto;

    // The session start: connects to the database of the connection file and creates the screens.
    void UnimFormShow();
    void UnimImageMenuClick();
    // The menu's items: a second way to the actions of the table options.
    void UnimMenu1Click(int menuId);

    // Makes frame the only visible screen. A screen that the session start never created raises an
    // error that asks for a reload instead of leaving the waiter on a screen that does nothing.
    void ShowScreen(web::Frame* frame);

    // The screen, for an action that works on it; one that the session start never created raises the
    // same error as ShowScreen instead of being used.
    template <class F>
    F& Screen(F* frame) {
        if (!frame) MissingScreen();
        return *frame;
    }

private:
    [[noreturn]] static void MissingScreen();
    template <class F>
    F* CreateScreen(const char* name, bool visible);
};

// The main form of the session on whose behalf the calling thread runs.
TMainmForm& MainmForm();

// The first line of a text file, without its line break ("\n", "\r\n" or "\r"). Throws
// std::runtime_error "File not found" when the file does not exist, another text when it cannot be read.
std::string ReadFirstLine(const std::string& path);

// Replaces the first parameter line that contains "Database" (exact case, anywhere in the line) by
// "DataBase=" + location. Returns false when no line contains it.
bool ReplaceDatabaseParam(std::vector<std::string>& params, const std::string& location);
