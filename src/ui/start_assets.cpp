/*
 * Builds the launcher's start assets, a rasterised font atlas and the decoded splash pictures,
 * either on a jthread that StartPreparation owns or, when no thread can start, on the thread that
 * calls wait(). start() launches run(), which stores either the result or the exception the work
 * threw. wait() then joins the thread and either rethrows the exception or returns the stored
 * assets.
 */
#include "ui/start_assets.hpp"

#include "ui/fonts.hpp"

#include <system_error>
#include <utility>

namespace ui {

SplashPictures decode_splash_pictures(std::span<SplashImage const, SPLASH_IMAGES.size()> images)
{
    SplashPictures pictures;
    for (std::size_t index = 0; index < images.size(); ++index) {
        if (auto picture = decode_jpeg(images[index].jpeg))
            pictures[index] = std::move(*picture);
    }
    return pictures;
}

StartAssets prepare_start_assets(std::stop_token stop)
{
    StartAssets assets;
    assets.font_atlas = std::make_unique<ImFontAtlas>();
    build_font_atlas(*assets.font_atlas);
    // The renderers upload the atlas as RGBA; the atlas keeps the converted
    // pixels, so the window's thread finds them ready.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    assets.font_atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (stop.stop_requested())
        return assets;
    assets.splash_pictures = decode_splash_pictures();
    return assets;
}

StartPreparation::StartPreparation(Work work)
    : m_work(std::move(work))
{
}

void StartPreparation::start()
{
    if (m_started)
        return;
    m_started = true;
    try {
        m_thread = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    } catch (std::system_error const&) {
        // wait() does the work on its caller's thread instead.
    }
}

StartAssets& StartPreparation::wait()
{
    // A joined thread has already filled m_assets or m_failure. Without a thread, the work runs
    // here once; later calls find a result and skip it.
    if (m_thread.joinable())
        m_thread.join();
    else if (!m_assets && !m_failure)
        run({});
    if (m_failure)
        std::rethrow_exception(m_failure);
    return *m_assets;
}

void StartPreparation::run(std::stop_token stop) noexcept
{
    try {
        // The exception is kept rather than let escape, because run() is noexcept and an escape
        // would end the program.
        m_assets = m_work(std::move(stop));
    } catch (...) {
        m_failure = std::current_exception();
    }
}

}
