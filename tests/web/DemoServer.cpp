// A small page built with the web layer, to look at in a phone-sized browser: a login screen, a list,
// a grid, a slide-in menu and message boxes. Usage: web_demo PICTURE_FOLDER [/port=N]
#include <array>
#include <iostream>

#include "platform/web/ServerModule.h"

namespace {

// Set from argv[1] in main before the server runs; the FrameLogin and DemoForm constructors load
// their pictures from it.
std::string folder;

// The main module registered in main; all it does is set EnableSynchronousOperations.
struct DemoModule : web::Module {
    DemoModule() { EnableSynchronousOperations = true; }
};

// A fixed grid of 12 rows and 3 fields. The per-field arrays are indexed by f without a check, so
// f must stay below FieldCount. Row 0 shows "1", "Produto <1>" and "10,50".
class RowsSource : public web::GridSource {
public:
    std::size_t FieldCount() const override { return 3; }
    std::string FieldName(std::size_t f) const override { return std::array{"CODIGO", "NOME", "VALOR"}[f]; }
    std::string FieldLabel(std::size_t f) const override { return std::array{"Cód.", "Produto", "Valor"}[f]; }
    int FieldWidth(std::size_t f) const override { return std::array{5, 20, 9}[f]; }
    web::TextAlign FieldAlignment(std::size_t f) const override { return f == 2 ? web::TextAlign::Right : web::TextAlign::Left; }
    std::size_t RowCount() const override { return 12; }
    std::string DisplayText(std::size_t r, std::size_t f) const override {
        if (f == 0) return std::to_string(r + 1);
        if (f == 1) return "Produto <" + std::to_string(r + 1) + ">";
        return std::to_string(10 + r) + ",50";
    }
};

// Built entirely in its constructor: a stretched background picture, three heading labels, the
// user choice, the password edit and the button. The fields below expose those last three to
// DemoForm.
class FrameLogin : public web::Frame {
public:
    FrameLogin() {
        Width = 319;
        Height = 494;
        Color = "#808080";
        Font.Name = "Trebuchet MS";
        auto* fundo = add<web::Image>("imgFundo");
        fundo->Align = web::Align::Client;
        fundo->Stretch = true;
        fundo->LoadFromFile(folder + "/fundo.jpg");
        int top = 30;
        for (const char* text : {"Bem Vindo ao", "Mesquor Mobile", "vs 10.21.8.2"}) {
            auto* l = add<web::Label>(std::string("UnimLabel") + std::to_string(top));
            l->Caption = text;
            l->Alignment = web::TextAlign::Center;
            l->Font = {"", 24, false, "#fff"};
            l->Left = 0, l->Top = top, l->Width = 319, l->Height = 29;
            l->Anchors = {true, true, true, false};
            // Tops go 30, then 59, then 59 + 43 = 102. Each label's name is built from its top, so
            // the three names are distinct.
            top += top == 59 ? 43 : 29;
        }
        // Adds a bold white caption label at the left edge of the inputs.
        auto label = [this](const char* name, const char* caption, int top) {
            auto* l = add<web::Label>(name);
            l->Caption = caption;
            l->Font = {"", 24, true, "#fff"};
            l->Left = 24, l->Top = top, l->Width = 200, l->Height = 29;
        };
        label("UnimLabel5", "Usuário", 166);
        EditNome_Usuario = add<web::Select>("EditNome_Usuario");
        EditNome_Usuario->Items = {"ADMIN", "João D'Ávila", "MARIA <GARÇOM>"};
        EditNome_Usuario->Left = 24, EditNome_Usuario->Top = 195, EditNome_Usuario->Width = 272, EditNome_Usuario->Height = 47;
        EditNome_Usuario->Anchors = {true, true, true, false};
        EditNome_Usuario->Font = {"", 24, true, ""};
        label("UnimLabel4", "Senha", 241);
        EditSenha_Usuario = add<web::Edit>("EditSenha_Usuario");
        EditSenha_Usuario->Password = true;
        EditSenha_Usuario->Left = 24, EditSenha_Usuario->Top = 270, EditSenha_Usuario->Width = 272, EditSenha_Usuario->Height = 47;
        EditSenha_Usuario->Anchors = {true, true, true, false};
        EditSenha_Usuario->Font = {"", 27, true, ""};
        UnimButtonEntrar = add<web::Button>("UnimButtonEntrar");
        UnimButtonEntrar->Caption = "Entrar";
        UnimButtonEntrar->UI = "confirm";
        UnimButtonEntrar->IconCls = "check";
        UnimButtonEntrar->AddCssClass("BotaoLaranja");
        UnimButtonEntrar->Font.Height = 24;
        UnimButtonEntrar->Left = 24, UnimButtonEntrar->Top = 344, UnimButtonEntrar->Width = 272, UnimButtonEntrar->Height = 47;
        UnimButtonEntrar->Anchors = {true, true, true, false};
    }
    web::Select* EditNome_Usuario;
    web::Edit* EditSenha_Usuario;
    web::Button* UnimButtonEntrar;
};

class FrameLista : public web::Frame {
public:
    // A category list filling the frame, with a grid of RowsSource rows and a dark bottom panel
    // holding the total label and the OK button.
    FrameLista() {
        Width = 320;
        Height = 480;
        Color = "#fff";
        Lista = add<web::List>("UnimListCategorias");
        Lista->Align = web::Align::Client;
        Lista->Items = {"1 - BEBIDAS", "2 - LANCHES", "3 - PORÇÕES", "4 - SOBREMESAS", "5 - PRATOS DO DIA"};
        auto* bottom = add<web::Panel>("UnimPanel3");
        bottom->Align = web::Align::Bottom;
        bottom->Height = 93;
        bottom->Color = "#3b3b3b";
        bottom->Width = 320;
        auto* total = bottom->add<web::Label>("UnimLabel1");
        total->Caption = "Total Conta:";
        total->Font = {"", 24, false, "#fff"};
        total->Left = 10, total->Top = 8, total->Width = 150, total->Height = 28;
        Ok = bottom->add<web::Button>("UnimButtonGravarPedido");
        Ok->Caption = "OK";
        Ok->UI = "confirm";
        Ok->IconCls = "reply";
        Ok->Left = 110, Ok->Top = 42, Ok->Width = 100, Ok->Height = 47;
        auto* grid = add<web::DataGrid>("UnimDBGrid1");
        grid->Align = web::Align::Bottom;
        grid->Height = 200;
        grid->SetSource(std::make_unique<RowsSource>());
    }
    web::List* Lista;
    web::Button* Ok;
};

class DemoForm : public web::Form {
public:
    // A header with the title and menu icon, a body panel holding both frames with only FrameLogin
    // visible at first, and a menu. The handlers wired below switch frames through ShowOnly.
    DemoForm() {
        Caption = "Mesquor";
        Width = 320;
        auto* header = add<web::Panel>("pHeader");
        header->Align = web::Align::Top;
        header->Height = 45;
        header->Width = 320;
        header->Color = "#191919";
        Titulo = header->add<web::Label>("UnimLabelMesa");
        Titulo->Caption = "Login - Mesquor";
        Titulo->Alignment = web::TextAlign::Center;
        Titulo->Font = {"Trebuchet MS", 24, false, "#fff"};
        Titulo->Left = 8, Titulo->Top = 9, Titulo->Width = 261, Titulo->Height = 28;
        Titulo->Anchors = {true, true, true, false};
        MenuIcon = header->add<web::Image>("UnimImageMenu");
        MenuIcon->LoadFromFile(folder + "/menu.png");
        MenuIcon->Stretch = MenuIcon->Proportional = MenuIcon->Center = true;
        MenuIcon->Left = 275, MenuIcon->Top = 0, MenuIcon->Width = 45, MenuIcon->Height = 45;
        MenuIcon->Anchors = {false, true, true, false};
        auto* body = add<web::Panel>("pBody");
        body->Align = web::Align::Client;
        Login = body->add<FrameLogin>("FrameLogin");
        Lista = body->add<FrameLista>("FrameLista");
        Lista->Visible = false;
        Menu = add<web::Menu>("UnimMenu1");
        Menu->Top = 45;
        int id = 0;
        // Menu ids run 0 to 4 in this order. The handler acts on 0 (login), 1 (list) and 3
        // (message); every id, including 2 and 4, closes the menu.
        for (const char* c : {"Menu de Opções", "Cardápio", "Lançar por Código", "Enviar Pedido", "Fechar Menu"})
            Menu->Items.push_back({c, id++});
        MenuIcon->OnClick = [this] { Menu->Visible = !Menu->Visible; };
        Menu->OnClick = [this](int menuId) {
            if (menuId == 3) web::ShowMessage("Pedido Enviado com Sucesso!");
            if (menuId == 1) web::ShowOnly(Lista);
            if (menuId == 0) web::ShowOnly(Login);
            Menu->Visible = false;
        };
        // A wrong password shows a message, empties the field and puts focus back before
        // web::Abort(). A right one, "123", puts the chosen user's name in the title and shows the
        // list.
        Login->UnimButtonEntrar->OnClick = [this] {
            if (Login->EditSenha_Usuario->Text != "123") {
                web::ShowMessage("Senha do Usuario não Confere!");
                Login->EditSenha_Usuario->Text.clear();
                Login->EditSenha_Usuario->SetFocus();
                web::Abort();
            }
            Titulo->Caption = "Olá, " + Login->EditNome_Usuario->Text();
            web::ShowOnly(Lista);
        };
        Lista->Ok->OnClick = [this] { web::ShowOnly(Login); };
        Lista->Lista->OnClick = [this](int, const std::string& text) { Titulo->Caption = text; };
    }
    web::Label* Titulo;
    web::Image* MenuIcon;
    FrameLogin* Login;
    FrameLista* Lista;
    web::Menu* Menu;
};

}  // namespace

// Exits with 2 when no picture folder is given, since the frames load their pictures from it.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: web_demo PICTURE_FOLDER [/port=N]\n";
        return 2;
    }
    folder = argv[1];
    web::ServerModule server(8099);
    server.Title = "Mesquor";
    server.CustomCSS = ".BotaoLaranja { background-color: #f0ad4e !important; color: #fff !important; border-color: #f0ad4e; }";
    server.RestartSessionOnTimeout = true;
    // Runs after the defaults are set, so a /port argument replaces 8099; the port printed below
    // is read after parsing.
    server.ParseCommandLine(argc, argv);
    server.RegisterMainModuleClass<DemoModule>();
    server.RegisterMainFormClass<DemoForm>();
    std::cout << "web_demo on port " << server.Port << std::endl;
    server.Run();
}
