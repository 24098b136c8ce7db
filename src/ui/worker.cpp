#include "ui/worker.hpp"

#include "platform/panic.hpp"

#include <utility>

namespace ui {

void worker_main(LaunchRequest request)
{
    run_launch_flow(std::move(request), runtime::prepare_and_launch);
}

void run_launch_flow(LaunchRequest request, LaunchFlow const& flow)
{
    // Any exception that escapes is reported while this frame still holds
    // the sending end, as a panic is: the window shows the task as stopped
    // only once the box has been closed.
    platform::panic_on_exceptions([&] {
        runtime::StatusSink const sink = [&request](std::string_view text) {
            report_status(request.sender, request.gui_context, text);
        };
        TaskEnded ended;
        {
            auto outcome = flow(request.config, request.selected_build, request.invite_link, sink);
            if (outcome)
                outcome->release();
            else
                ended.error = outcome.error().chain_text();
        }
        (void)request.sender.send(WorkerMessage(std::move(ended)));
        request.gui_context.request_repaint();
    });
}

void report_status(WorkerSender& sender, shell::GuiContext const& gui_context, std::string_view text)
{
    (void)sender.send(WorkerMessage(StatusChanged { std::string(text) }));
    gui_context.request_repaint();
}

}
