#pragma once

#include "ui/assets.hpp"
#include "ui/jpeg_picture.hpp"

#include <imgui.h>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>

namespace ui {

// The splash pictures decoded, in SPLASH_IMAGES order; an entry is absent
// when its picture does not decode.
using SplashPictures = std::array<std::optional<RgbaPicture>, SPLASH_IMAGES.size()>;

// Decodes each picture; a failure leaves its entry absent and is not reported.
SplashPictures decode_splash_pictures(std::span<SplashImage const, SPLASH_IMAGES.size()> images = SPLASH_IMAGES);

// What the window needs before its first frame that takes no window to make.
struct StartAssets {
    // The launcher's fonts rasterised, with the atlas's pixels ready in RGBA
    // as the renderers take them. Bound to no GUI context: the window's GUI
    // shares it and never owns it.
    std::unique_ptr<ImFontAtlas> font_atlas;
    SplashPictures splash_pictures;
};

// Makes the start's assets on the calling thread. A stop request makes it
// return early with what it has (its owner then no longer wants them).
StartAssets prepare_start_assets(std::stop_token stop = {});

// Makes the start's assets on a thread of its own while the window opens.
// The thread never outlives this object: wait() or, at the latest, the
// destructor joins it. It touches no GUI context; but Dear ImGui counts every
// allocation it makes in the current context, so no GUI context may be made
// until wait() has returned.
class StartPreparation {
public:
    using Work = std::function<StartAssets(std::stop_token)>;

    // Nothing runs until start() or wait().
    explicit StartPreparation(Work work = prepare_start_assets);
    // Asks the work to stop early and joins the thread.
    ~StartPreparation() = default;
    StartPreparation(StartPreparation const&) = delete;
    StartPreparation& operator=(StartPreparation const&) = delete;

    // Starts the work on its thread; later calls do nothing. When no thread
    // can be started, the first wait() does the work instead.
    void start();

    // Joins the thread on the first call and gives what the work made; every
    // call gives the same object. Without start() the work runs here. What
    // the work threw is thrown here.
    StartAssets& wait();

private:
    void run(std::stop_token stop) noexcept;

    Work m_work;
    bool m_started = false;
    std::optional<StartAssets> m_assets;
    std::exception_ptr m_failure;
    // Last, so that it is joined before the results it writes go away.
    std::jthread m_thread;
};

}
