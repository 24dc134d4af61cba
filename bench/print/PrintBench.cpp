// Time to prepare and spool the order frame's documents: a per-printer ticket of 20 items and a bill of
// 50 lines, with the frame's own layouts over datasets filled in memory. Prints figures; never fails a run.
// With CUPS_SERVER and CUPS_DIR set (scripts/lib/cups.sh), each document is also handed to a PDF queue.
#include <cairo-pdf.h>
#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ordering/UFrameGravaPedido.h"

namespace {

using Clock = std::chrono::steady_clock;

void Define(db::DataSet& ds, std::initializer_list<std::pair<const char*, db::FieldType>> fields) {
    ds.Close();
    for (auto& [name, type] : fields) {
        const auto& defs = ds.FieldDefs();   // the frame declares some of them itself
        if (std::none_of(defs.begin(), defs.end(), [&](const db::FieldDef& d) { return d.Name == name; }))
            ds.AddFieldDef(name, type, type == db::FieldType::String ? 60 : 0);
    }
    ds.CreateDataSet();
}

void FillTicket(TUniFrameGravaPedido& f) {
    using T = db::FieldType;
    Define(f.CDSImprimePedido, {{"NOME_MESA", T::String}, {"NOME_VENDEDOR", T::String}, {"CODIGO_PEDIDO", T::Integer},
                                {"NOME_CLIENTE", T::String}});
    f.CDSImprimePedido.Append();
    f.CDSImprimePedido.FieldByName("NOME_MESA").SetAsString("Mesa 12");
    f.CDSImprimePedido.FieldByName("NOME_VENDEDOR").SetAsString("Ana Souza");
    f.CDSImprimePedido.FieldByName("CODIGO_PEDIDO").SetAsInteger(4711);
    f.CDSImprimePedido.FieldByName("NOME_CLIENTE").SetAsString("Consumidor Final");
    f.CDSImprimePedido.Post();
    Define(f.CDSImprimeProdutosMesa, {{"PEDIDO_ITEM", T::Integer}, {"NOME_PRODUTO", T::String},
                                      {"QTDADE_PRODUTO", T::Currency}, {"OBS_PEDIDOPRODUTO", T::String},
                                      {"DESCRICAO_DETALHE", T::String}});
    for (int item = 1; item <= 20; ++item) {
        for (int option = 0; option < (item % 3 == 0 ? 2 : 1); ++option) {
            f.CDSImprimeProdutosMesa.Append();
            f.CDSImprimeProdutosMesa.FieldByName("PEDIDO_ITEM").SetAsInteger(item);
            f.CDSImprimeProdutosMesa.FieldByName("NOME_PRODUTO").SetAsString("Feijoada Média " + std::to_string(item));
            f.CDSImprimeProdutosMesa.FieldByName("QTDADE_PRODUTO").SetAsString("2");
            f.CDSImprimeProdutosMesa.FieldByName("OBS_PEDIDOPRODUTO").SetAsString("bem passada, sem pimenta");
            if (item % 3 == 0) f.CDSImprimeProdutosMesa.FieldByName("DESCRICAO_DETALHE").SetAsString("Farofa extra");
            f.CDSImprimeProdutosMesa.Post();
        }
    }
    Define(f.CDSSenhaPDV, {{"LINHA1_SENHA", T::String}, {"LINHA2_SENHA", T::String}});
    f.CDSSenhaPDV.Append();
    f.CDSSenhaPDV.FieldByName("LINHA1_SENHA").SetAsString("SENHA");
    f.CDSSenhaPDV.FieldByName("LINHA2_SENHA").SetAsString("42");
    f.CDSSenhaPDV.Post();
}

void FillBill(TUniFrameGravaPedido& f) {
    using T = db::FieldType;
    Define(f.CDSEmpresaNFCE, {{"FANTASIA_EMPRESA", T::String}, {"CNPJ_EMPRESA", T::String},
                              {"INSCRICAO_EMPRESA", T::String}, {"ENDERECO_EMPRESA", T::String},
                              {"NUMERO_EMPRESA", T::String}, {"NOM_CIDADE", T::String}, {"SGL_ESTADO", T::String}});
    f.CDSEmpresaNFCE.Append();
    f.CDSEmpresaNFCE.FieldByName("FANTASIA_EMPRESA").SetAsString("Cantina Bella Nápoli");
    f.CDSEmpresaNFCE.FieldByName("NOM_CIDADE").SetAsString("Campinas");
    f.CDSEmpresaNFCE.Post();
    Define(f.CDSImprimeNFCE, {{"CODIGO_PEDIDO", T::Integer}, {"DATA_PEDIDO", T::String}, {"CODIGO_PRODUTO", T::Integer},
                              {"NOME_PRODUTO", T::String}, {"QTDADE_PRODUTO", T::Currency},
                              {"UNIDADE_PRODUTO", T::String}, {"VALOR_UNITARIO", T::Currency},
                              {"VALOR_TOTAL", T::Currency}, {"NOME_VENDEDOR", T::String},
                              {"DESCRICAO_DETALHE", T::String}, {"VALOR_BRUTO", T::Currency},
                              {"VALOR_PEDIDO", T::Currency}});
    for (int line = 1; line <= 50; ++line) {
        f.CDSImprimeNFCE.Append();
        f.CDSImprimeNFCE.FieldByName("CODIGO_PEDIDO").SetAsInteger(4711);
        f.CDSImprimeNFCE.FieldByName("CODIGO_PRODUTO").SetAsInteger(100 + line / 2);
        f.CDSImprimeNFCE.FieldByName("NOME_PRODUTO").SetAsString("Produto " + std::to_string(line / 2));
        f.CDSImprimeNFCE.FieldByName("QTDADE_PRODUTO").SetAsString("1");
        f.CDSImprimeNFCE.FieldByName("UNIDADE_PRODUTO").SetAsString("UN");
        f.CDSImprimeNFCE.FieldByName("VALOR_UNITARIO").SetAsString("12,5");
        f.CDSImprimeNFCE.FieldByName("VALOR_TOTAL").SetAsString("12,5");
        f.CDSImprimeNFCE.FieldByName("NOME_VENDEDOR").SetAsString("Ana Souza");
        f.CDSImprimeNFCE.FieldByName("DESCRICAO_DETALHE").SetAsString("Sem cebola");
        f.CDSImprimeNFCE.FieldByName("VALOR_BRUTO").SetAsString("625");
        f.CDSImprimeNFCE.FieldByName("VALOR_PEDIDO").SetAsString("625");
        f.CDSImprimeNFCE.Post();
    }
    Define(f.CDSImprimePedido_Acrescimo, {{"NOME_ACRESCIMO", T::String}, {"VALORACRESCIMO_PEDIDO", T::Currency}});
    Define(f.CDSDadosNFCE, {{"CODIGO_MESA", T::String}});
    f.CDSDadosNFCE.Append();
    f.CDSDadosNFCE.FieldByName("CODIGO_MESA").SetAsString("12");
    f.CDSDadosNFCE.Post();
}

struct Figures {
    double median, p95, max;
};

template <class F>
Figures Measure(int runs, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back()};
}

// The floor of a ticket: bare Cairo writing the same number of text lines (the ticket's 20 items with their
// notes and options, and its header) into a PDF, with Cairo's own text calls and no layout.
std::string BareCairoTicket() {
    std::string pdf;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &pdf, 75 * 72 / 25.4, 200 * 72 / 25.4);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 8);
    double y = 10;
    for (int line = 0; line < 50; ++line, y += 10) {
        cairo_move_to(cr, 4, y);
        cairo_show_text(cr, ("2 x Feijoada Média " + std::to_string(line) + " bem passada, sem pimenta").c_str());
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return pdf;
}

void Print(const char* what, const Figures& f) {
    std::printf("print_bench: %-34s median %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", what, f.median, f.p95, f.max);
}

} // namespace

int main() {
    const int runs = 30;
    TUniMainModule module;   // never connected: the datasets are filled in memory
    TUniFrameGravaPedido frame(module);
    FillTicket(frame);
    FillBill(frame);

    frame.frxReportPedidoMesa.PreparePdf();   // the first print loads the fonts
    Print("ticket of 20 items, prepare", Measure(runs, [&] { frame.frxReportPedidoMesa.PreparePdf(); }));
    Print("bill of 50 lines, prepare", Measure(runs, [&] { frame.frxReportEspelhoConta.PreparePdf(); }));
    // Each session prints on a thread of its own: its first ticket, on a new thread.
    Print("ticket, first on a new thread", Measure(runs, [&] {
              std::thread([&] { frame.frxReportPedidoMesa.PreparePdf(); }).join();
          }));
    BareCairoTicket();
    Print("floor: bare Cairo, 50 lines", Measure(runs, [] { BareCairoTicket(); }));

    const char* server = std::getenv("CUPS_SERVER");
    const char* dir = std::getenv("CUPS_DIR");
    if (!server || !dir) {
        std::printf("print_bench: no private cupsd (CUPS_SERVER/CUPS_DIR): spooling not measured\n");
        return 0;
    }
    const std::string queue = "BENCH_PRINT";
    const std::string add = std::string("bash -c 'source \"") + PROJECT_SOURCE_DIR +
                            "/scripts/lib/cups.sh\" && add_pdf_queue " + queue + " " + queue + "' >/dev/null 2>&1";
    if (std::system(add.c_str()) != 0) {
        std::printf("print_bench: could not make the queue %s: spooling not measured\n", queue.c_str());
        return 0;
    }
    frame.frxReportPedidoMesa.PrinterName = queue;
    frame.frxReportEspelhoConta.PrinterName = queue;
    try {
        Print("ticket of 20 items, prepare+spool", Measure(runs, [&] { frame.frxReportPedidoMesa.Print("bench"); }));
        Print("bill of 50 lines, prepare+spool", Measure(runs, [&] { frame.frxReportEspelhoConta.Print("bench"); }));
        // The two halves of a print: handing the job over, then the wait on its state (the queue drops the
        // jobs its printer fails, so what became of the job is asked until it is done).
        std::vector<double> submit, wait;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            const report::PrintJob job = frame.frxReportPedidoMesa.Submit("bench");
            const auto t1 = Clock::now();
            report::Printers::Process().Confirm({job});
            submit.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            wait.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
        }
        auto figures = [](std::vector<double> ms) {
            std::sort(ms.begin(), ms.end());
            return Figures{ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back()};
        };
        Print("ticket of 20 items, prepare+submit", figures(submit));
        Print("ticket of 20 items, job-state wait", figures(wait));

        // A ticket that a sending handed over and did not settle (a crash before its marks) is asked of the
        // spooler at the order's next sending: by its id, or by its name when its id never reached the
        // journal (a listing of the queue's jobs). Measured as the queue's history grows (the test run's
        // spooler keeps every job).
        const std::string pdf = frame.frxReportPedidoMesa.PreparePdf();
        const report::PrintJob asked = report::Printers::Process().Submit(queue, "bench asked", pdf);
        int held = 3 * runs + 1;   // the jobs of the figures above, and the one asked
        for (const int history : {100, 500}) {
            for (; held < history; ++held) report::Printers::Process().Submit(queue, "pedido 1/" + std::to_string(held), pdf);
            // Measured once the spooler has printed them all.
            for (int i = 0; i < 1000; ++i) {
                cups_job_t* active = nullptr;
                const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &active, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
                cupsFreeJobs(std::max(n, 0), active);
                if (n <= 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const std::string byId = "earlier job by its id, " + std::to_string(history) + " jobs kept";
            auto& printers = report::Printers::Process();
            Print(byId.c_str(), Measure(runs, [&] { printers.HasJob(asked.queue, asked.id, "bench asked"); }));
            const std::string byName = "earlier job by its name, " + std::to_string(history) + " jobs kept";
            Print(byName.c_str(), Measure(runs, [&] { printers.HasJob(asked.queue, 0, "bench asked"); }));
            // The floor: the same job's state asked by the library on its own open connection.
            Print("floor: a job's state, bare libcups", Measure(runs, [&] {
                      ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
                      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                                   ("ipp://localhost/jobs/" + std::to_string(asked.id)).c_str());
                      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                                   "job-state");
                      ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
                  }));
        }
    } catch (const std::exception& e) {
        std::printf("print_bench: spooling failed: %s\n", e.what());
    }
    return 0;
}
