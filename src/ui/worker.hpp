#pragma once

#include "platform/channel.hpp"
#include "platform/error_chain.hpp"
#include "platform/process.hpp"
#include "runtime/build.hpp"
#include "runtime/config.hpp"
#include "runtime/launch_flow.hpp"
#include "shell/gui_context.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ui {

// The launch flow reached a new step; the text replaces the status line.
struct StatusChanged {
    std::string text;
};

// The launch flow returned: no text when the game runs, else the error in
// chain form.
struct TaskEnded {
    std::optional<std::string> error;
};

// What the background task sends to the window.
using WorkerMessage = std::variant<StatusChanged, TaskEnded>;

using WorkerSender = platform::Sender<WorkerMessage>;
using WorkerReceiver = platform::Receiver<WorkerMessage>;

// Everything one background task owns: copies, never references into the
// window's state.
struct LaunchRequest {
    WorkerSender sender;
    runtime::LauncherConfig config;
    std::optional<runtime::Build> selected_build;
    std::optional<std::string> invite_link;
    shell::GuiContext gui_context;
};

// The shape of the launch flow the task runs.
using LaunchFlow = std::function<platform::Result<platform::Process>(runtime::LauncherConfig const&,
    std::optional<runtime::Build> const&, std::optional<std::string> const&, runtime::StatusSink const&)>;

// The background thread's body: runs the launch flow and reports its end.
void worker_main(LaunchRequest request);

// worker_main with the flow given: sends every status, then TaskEnded, asks
// for a repaint, and releases the request (and with it the sending end). A
// started game is let go, neither waited for nor stopped.
void run_launch_flow(LaunchRequest request, LaunchFlow const& flow);

// The status sink's body: sends the text as StatusChanged, then asks for a
// repaint. A failed send is ignored.
void report_status(WorkerSender& sender, shell::GuiContext const& gui_context, std::string_view text);

}
