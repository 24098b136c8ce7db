/*
 * Checks the state a new launcher app starts in. It covers the idle status, the two splash
 * textures, which installed build is selected as current under various version records, a
 * side-by-side runtime, a picture that fails to decode, and the window defaults it keeps. Each app
 * is made through the LauncherWindow fixture over a scratch data folder.
 */
#include "launcher_fixture.hpp"

#include "ui/assets.hpp"

#include <vector>

using runtime::Build;

TEST_F(LauncherWindow, StartsIdleWithBothSplashTextures)
{
    // Not created on disk: the app only has to carry the receipt path through unchanged.
    auto const receipt = scratch / "staging" / "ready";
    auto app = make_app(std::nullopt, receipt);

    EXPECT_EQ(app.status, "Ready");
    EXPECT_FALSE(app.worker);
    EXPECT_EQ(app.splash_index, 0u);
    EXPECT_FALSE(app.show_changelog);
    EXPECT_EQ(app.invite_link, std::nullopt);
    EXPECT_EQ(app.upgrade_receipt, receipt);
    EXPECT_EQ(app.config.data_folder, config.data_folder);
    // One live texture for each splash picture, counted by the headless renderer.
    EXPECT_EQ(headless.live_textures(), 2);
    for (std::size_t index = 0; index < 2; ++index) {
        ASSERT_TRUE(app.splash_textures[index]);
        EXPECT_EQ(app.splash_textures[index]->name(), ui::SPLASH_IMAGES[index].title);
        EXPECT_EQ(app.splash_textures[index]->width(), 1920);
        EXPECT_EQ(app.splash_textures[index]->height(), 1080);
    }
}

// Each case installs builds, may write a current-build record, and checks which entry is selected.
// The expected indexes put the newest install first. A record matches an install by its exact
// version text, wherever the record's folder lies, so "01.0.0" matches nothing and selection stays
// at 0.
TEST_F(LauncherWindow, SelectsTheInstalledBuildWhoseVersionTextIsTheCurrentOne)
{
    struct Case {
        char const* name;
        std::vector<std::string> installed;
        // The record's version and whether its folder is an installed one.
        std::optional<std::string> recorded;
        bool recorded_elsewhere;
        std::optional<std::string> current_version;
        std::size_t selected;
    };
    Case const cases[] = {
        { "nothing at all", {}, std::nullopt, false, std::nullopt, 0 },
        { "newest is current", { "1.0.0", "1.2.3" }, std::nullopt, false, "1.2.3", 0 },
        { "record names an older build", { "1.0.0", "1.2.3" }, "1.0.0", false, "1.0.0", 1 },
        { "same version elsewhere", { "1.0.0", "1.2.3" }, "1.0.0", true, "1.0.0", 1 },
        { "same version, other text", { "1.0.0", "1.2.3" }, "01.0.0", true, "01.0.0", 0 },
        { "current but nothing installed", {}, "2.0.0", true, "2.0.0", 0 },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case starts from an empty scratch folder, so no installs or record from the
        // previous case remain.
        std::filesystem::remove_all(scratch.path());
        std::filesystem::create_directories(config.data_folder);
        for (auto const& version : entry.installed)
            install(version);
        if (entry.recorded) {
            platform::Path folder = config.data_folder / "versions" / *entry.recorded;
            if (entry.recorded_elsewhere) {
                folder = scratch / "elsewhere";
                // The folder elsewhere gets a game file, so the record names a build that exists.
                test_support::write_file(folder / "zarvo2.exe", "game");
            }
            ASSERT_TRUE(runtime::write_current_build(config, { *entry.recorded, folder }));
        }

        auto app = make_app();

        EXPECT_EQ(app.installed.size(), entry.installed.size());
        EXPECT_EQ(app.current_version, entry.current_version);
        EXPECT_EQ(app.selected_index, entry.selected);
    }
}

TEST_F(LauncherWindow, SideBySideRuntimeAloneIsTheCurrentVersion)
{
    test_support::write_file(scratch / "runtime" / "zarvo2.exe", "game");
    // A side-by-side runtime with nothing installed still sets the current version and leaves the
    // selection at 0.
    config.side_by_side_runtime = Build { "0.1.196", scratch / "runtime" };
    auto app = make_app();
    EXPECT_TRUE(app.installed.empty());
    EXPECT_EQ(app.current_version, "0.1.196");
    EXPECT_EQ(app.selected_index, 0u);
}

TEST_F(LauncherWindow, PictureThatDoesNotDecodeGivesNoTexture)
{
    std::vector<unsigned char> const broken { 0xff, 0xd8, 0xff, 0x00, 0x01 };
    // The first slot gets bytes that do not decode. The second keeps a real splash picture.
    auto pictures = ui::decode_splash_pictures(std::array { ui::SplashImage { "Broken", broken }, ui::SPLASH_IMAGES[1] });
    EXPECT_FALSE(pictures[0]);
    ASSERT_TRUE(pictures[1]);

    auto creation = headless.creation_context();
    auto app = ui::new_launcher_app(creation, config, std::nullopt, std::nullopt, std::move(pictures));
    EXPECT_FALSE(app.splash_textures[0]);
    ASSERT_TRUE(app.splash_textures[1]);
    EXPECT_EQ(app.splash_textures[1]->name(), ui::SPLASH_IMAGES[1].title);
    // Only the decoded picture becomes a texture. Resetting it releases the texture, which brings
    // the count to zero.
    EXPECT_EQ(headless.live_textures(), 1);
    app.splash_textures[1].reset();
    EXPECT_EQ(headless.live_textures(), 0);
}

TEST_F(LauncherWindow, KeepsTheShellDefaultsForEverythingButTheFrame)
{
    auto app = make_app();
    auto const clear = app.window_clear_color(ImGui::GetStyle());
    // The clear colour is a near-black of 9 in each channel, with 180 of 255 alpha.
    EXPECT_FLOAT_EQ(clear[0], 9.0f / 255.0f);
    EXPECT_FLOAT_EQ(clear[1], 9.0f / 255.0f);
    EXPECT_FLOAT_EQ(clear[2], 9.0f / 255.0f);
    EXPECT_FLOAT_EQ(clear[3], 180.0f / 255.0f);
    EXPECT_EQ(app.autosave_interval(), std::chrono::seconds(30));
    EXPECT_TRUE(app.keep_gui_memory());
}
