/*
 * Checks the version picker row at the foot of the launcher window. It covers the text shown for
 * the current choice, and the popup that lists installed builds newest first with the chosen one
 * marked. It also covers choosing an entry and starting the chosen build with Play selected.
 * Clicks go to the fixed points of panel_probe at the default window size, and RecordedTasks
 * catches tasks instead of running them. The row is drawn dimmed and disabled while a task runs or
 * when no build is installed.
 */
#include "ui/version_picker.hpp"

#include "launcher_fixture.hpp"
#include "panel_probe.hpp"

using namespace panel_probe;
using runtime::Build;
namespace palette = ui::palette;

namespace {

TEST(SelectedVersionText, IsTheChosenVersionOrNoSavedVersions)
{
    std::vector<Build> const installed { { "1.2.10", "/v/1.2.10" }, { "1.2.9", "/v/1.2.9" } };
    EXPECT_EQ(ui::selected_version_text(installed, 0), "1.2.10");
    EXPECT_EQ(ui::selected_version_text(installed, 1), "1.2.9");
    // An index past the end, or an empty list, gives the placeholder text.
    EXPECT_EQ(ui::selected_version_text(installed, 2), "No saved versions");
    EXPECT_EQ(ui::selected_version_text({}, 0), "No saved versions");
}

class VersionPicker : public LauncherWindow {
protected:
    // 1.2.10, 1.2.9 and 1.0.0, the middle one current.
    ui::LauncherApp make_app_with_three_builds()
    {
        install("1.2.10");
        // 1.2.10 is listed before 1.2.9, so versions are ordered by number rather than as text.
        auto const current = install("1.2.9");
        install("1.0.0");
        // Recording 1.2.9 as current makes make_app choose index 1.
        EXPECT_TRUE(runtime::write_current_build(config, { "1.2.9", current }));
        auto app = make_app();
        // Started tasks are recorded, not run.
        app.task_body = tasks.body();
        return app;
    }

    // Opens the picker's list: Dear ImGui shows a new popup from the frame
    // after the one in which it sized it.
    void open_picker(ui::LauncherApp& app)
    {
        click(app, PICKER);
        // The click opens the popup; this extra frame is the one in which it is shown.
        headless.run_frame(app);
    }

    // The entries of the open popup, top to bottom.
    static std::vector<test_support::PaintedText> popup_entries()
    {
        // Only texts drawn into the draw list of the innermost open popup are kept, which leaves
        // out the picker box and the rest of the window.
        ImDrawList const* popup = ImGui::GetCurrentContext()->OpenPopupStack.back().Window->DrawList;
        std::vector<test_support::PaintedText> entries;
        for (auto const& text : test_support::painted_texts())
            if (text.list == popup)
                entries.push_back(text);
        return entries;
    }

    static ImVec2 middle_of(test_support::PaintedText const& text) { return text.box.GetCenter(); }

    RecordedTasks tasks;
};

TEST_F(VersionPicker, ListsTheBuildsNewestFirstWithTheCurrentOneChosen)
{
    auto app = make_app_with_three_builds();
    headless.run_frame(app);
    // The box spans 167 to 341 across and 539 to 563 down, so it is 174 wide and 24 high.
    expect_text_inside("1.2.9", ImGui::GetColorU32(ImGuiCol_Text), 14, { 167, 539, 341, 563 });
    EXPECT_FALSE(popup_open());

    open_picker(app);
    ASSERT_TRUE(popup_open());
    auto const entries = popup_entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].glyphs, "1.2.10");
    EXPECT_EQ(entries[1].glyphs, "1.2.9");
    EXPECT_EQ(entries[2].glyphs, "1.0.0");
    EXPECT_LT(entries[0].box.Max.y, entries[1].box.Min.y);
    EXPECT_LT(entries[1].box.Max.y, entries[2].box.Min.y);
    // The chosen entry, 1.2.9, sits on a DUSK rectangle; 1.0.0 does not.
    EXPECT_TRUE(filled_at(palette::DUSK, middle_of(entries[1]))) << "the chosen entry is marked";
    EXPECT_FALSE(filled_at(palette::DUSK, middle_of(entries[2])));
}

TEST_F(VersionPicker, PlaySelectedStartsTheChosenBuildAndDisablesTheRow)
{
    auto app = make_app_with_three_builds();
    headless.run_frame(app);
    open_picker(app);
    ASSERT_TRUE(popup_open());
    click(app, middle_of(popup_entries()[2]));
    // The choice takes effect in the frame of the click; the popup closes in the following one.
    EXPECT_EQ(app.selected_index, 2u);
    headless.run_frame(app);
    EXPECT_FALSE(popup_open());
    EXPECT_TRUE(text_reading("1.0.0")) << "the picker shows the choice";

    click(app, PLAY_SELECTED);
    EXPECT_TRUE(app.worker);
    EXPECT_TRUE(text_reading("1.0.0")) << "drawn enabled in the frame of the press";
    EXPECT_FALSE(dimmed(text_reading("1.0.0")->colour));
    ASSERT_TRUE(run_frames_until(app, [&] { return tasks.count() == 1; }));
    // The task gets a Build for the chosen version, whose folder is under versions in the data
    // folder.
    EXPECT_EQ(tasks.selected_build(0), (Build { "1.0.0", config.data_folder / "versions" / "1.0.0" }));
    EXPECT_EQ(app.installed.size(), 3u) << "a copy was handed over";

    headless.run_frame(app);
    EXPECT_TRUE(text_reading("Preparing to launch\u2026"));
    EXPECT_TRUE(text_reading("Working\u2026"));
    // From the next frame on, the running task dims the picker and its button.
    EXPECT_TRUE(dimmed(text_reading("1.0.0")->colour));
    EXPECT_TRUE(dimmed(text_reading("Play selected")->colour));
    EXPECT_FALSE(dimmed(text_reading("Installed versions")->colour)) << "the label is painted, never dimmed";

    // While the task runs, neither the picker nor the button responds, and no second task is
    // recorded.
    click(app, PICKER);
    EXPECT_FALSE(popup_open()) << "no choosing while a task runs";
    click(app, PLAY_SELECTED);
    headless.run_frame(app);
    EXPECT_EQ(tasks.count(), 1u);
}

TEST_F(VersionPicker, ChoosingTheChosenEntryChangesNothing)
{
    auto app = make_app_with_three_builds();
    headless.run_frame(app);
    open_picker(app);
    ASSERT_TRUE(popup_open());
    // Picking the entry that is already chosen closes the popup without starting a task.
    click(app, middle_of(popup_entries()[1]));
    headless.run_frame(app);
    EXPECT_EQ(app.selected_index, 1u);
    EXPECT_FALSE(popup_open());
    EXPECT_EQ(tasks.count(), 0u);
}

TEST_F(VersionPicker, WithoutBuildsTheRowShowsNoSavedVersionsAndIsDisabled)
{
    auto app = make_app();
    app.task_body = tasks.body();
    headless.run_frame(app);

    auto const shown = text_reading("No saved versions");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(dimmed(shown->colour));
    EXPECT_TRUE(dimmed(text_reading("Play selected")->colour));
    EXPECT_FALSE(dimmed(text_reading("Installed versions")->colour));

    // With nothing installed, both clicks are ignored and the status stays ready.
    click(app, PICKER);
    EXPECT_FALSE(popup_open());
    click(app, PLAY_SELECTED);
    EXPECT_FALSE(app.worker);
    EXPECT_EQ(app.status, ui::STATUS_READY);
}

TEST_F(VersionPicker, ChoiceOutsideTheListStartsWithoutAChosenBuild)
{
    install("1.0.0");
    auto app = make_app();
    app.task_body = tasks.body();
    // This index lies past the single build, so the row shows the placeholder yet stays enabled.
    app.selected_index = 4;
    headless.run_frame(app);
    auto const shown = text_reading("No saved versions");
    ASSERT_TRUE(shown);
    EXPECT_FALSE(dimmed(shown->colour)) << "a build is installed, so the row works";

    click(app, PLAY_SELECTED);
    ASSERT_TRUE(run_frames_until(app, [&] { return tasks.count() == 1; }));
    // Play selected then sends no chosen build at all.
    EXPECT_EQ(tasks.selected_build(0), std::nullopt);
}

}

TEST_F(VersionPicker, ALongVersionFromAFolderNameKeepsToTheBoxAndItsList)
{
    // A 205-character version, as could come from a folder name.
    std::string const long_version = std::string(200, '0') + "1.2.3";
    install(long_version);
    install("1.0.0");
    auto app = make_app();
    app.task_body = tasks.body();
    headless.run_frame(app);

    std::optional<test_support::PaintedText> preview;
    // The last text starting with three zeros is taken as the preview.
    for (auto const& text : test_support::painted_texts())
        if (text.glyphs.starts_with("000"))
            preview = text;
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->glyphs.ends_with("\u2026"));
    // The box ends at 341 with its arrow button, as wide as the box is high (24).
    EXPECT_LE(preview->box.Max.x, 341 - 24) << "left of the arrow";

    open_picker(app);
    ASSERT_TRUE(popup_open());
    auto const entries = popup_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].glyphs.ends_with("\u2026"));
    EXPECT_EQ(entries[1].glyphs, "1.0.0");
    ImGuiWindow const* list = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    // 174 is the box width, 341 − 167.
    EXPECT_FLOAT_EQ(list->Size.x, 174) << "the list is as wide as the box";

    click(app, middle_of(entries[0]));
    EXPECT_EQ(app.selected_index, 0u);
    click(app, PLAY_SELECTED);
    ASSERT_TRUE(run_frames_until(app, [&] { return tasks.count() == 1; }));
    // Only the drawn text is cut; the Build handed to the task has the full version.
    EXPECT_EQ(tasks.selected_build(0)->version, long_version) << "the build itself keeps its whole version";
}
