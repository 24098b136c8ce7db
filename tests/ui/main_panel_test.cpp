/*
 * Drives the launcher's main panel headless and checks its output frame by frame. The MainPanel
 * helpers send input through the headless GUI and then read what Dear ImGui drew: painted texts,
 * quads, images, draw-list vertices, and windows such as the release notes' child window, tooltips
 * and popups. The tests cover layout and colours, picture cropping, the view toggle and splash
 * arrows, keyboard focus and scrolling, Play starting one task, status text wrapping and capping,
 * and padding. The last two tests open a real window on a private X display, drive it with xdotool
 * from a second thread while a SteppedLauncher step counts frames, and photograph both views into
 * the build folder.
 */
#include "ui/main_panel.hpp"

#include "launcher_fixture.hpp"
#include "panel_probe.hpp"
#include "support/drawn_frame.hpp"
#include "platform/process.hpp"
#include "support/private_display.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace panel_probe;
using ui::TextAnchor;
namespace palette = ui::palette;

namespace {

// Ink with its alpha bits cleared: the same colour, fully transparent, as it appears at the top of
// the gradient.
constexpr ImU32 INK_TRANSPARENT = palette::INK & ~IM_COL32_A_MASK;

// Adds input helpers and probes of Dear ImGui's current context to the launcher fixture. The
// probes read the last frame's windows and draw lists, so they are only meaningful after a frame
// has run.
class MainPanel : public LauncherWindow {
protected:
    // Hover texts show from the second frame: Dear ImGui sizes a new one
    // hidden first, and a tall one takes its place on the screen a frame
    // after that.
    void hover_long(ui::LauncherApp& app, ImVec2 position)
    {
        // The first frame moves the pointer, and the next two let a hover text be sized and then
        // placed.
        hover(app, position);
        headless.run_frame(app);
        headless.run_frame(app);
    }

    // Three builds, the middle one current.
    void install_three_builds()
    {
        install("1.2.10");
        auto const current = install("1.2.9");
        install("1.0.0");
        ASSERT_TRUE(runtime::write_current_build(config, { "1.2.9", current }));
    }

    std::vector<test_support::DrawnImage> images() { return test_support::drawn_images(); }

    ImTextureID texture_of(ui::LauncherApp const& app, std::size_t index) { return app.splash_textures[index]->id(); }

    // Presses a key for a frame and lets it go in the next.
    void tap(ui::LauncherApp& app, ImGuiKey key, bool shift = false)
    {
        // After the second frame the key is up again, so a following tap counts as a new press.
        headless.press_key(key, shift);
        headless.run_frame(app);
        headless.run_frame(app);
    }

    void tap_times(ui::LauncherApp& app, ImGuiKey key, int times)
    {
        for (int count = 0; count < times; ++count)
            tap(app, key);
    }

    // The release notes' scroll area of the last frame, if it showed.
    static ImGuiWindow const* notes_window()
    {
        // Dear ImGui names a child window after its parent's path, so searching for the child's
        // name finds the notes in any parent. Active means the window was submitted in the last
        // frame.
        for (ImGuiWindow const* window : ImGui::GetCurrentContext()->Windows)
            if (window->Active && std::string_view(window->Name).find("/release_notes") != std::string_view::npos)
                return window;
        return nullptr;
    }

    // Whether the keyboard's focus frame shows around the notes.
    static bool notes_focused()
    {
        ImGuiContext const& context = *ImGui::GetCurrentContext();
        ImGuiWindow const* notes = notes_window();
        // Focused means that navigation sits on the id the child registers in its parent, and the
        // highlight is not hidden, as it is after mouse use.
        return notes != nullptr && context.NavId == notes->ChildId && !context.NavDisableHighlight;
    }

    // The lines of the status label, top to bottom.
    static std::vector<PaintedText> status_lines()
    {
        std::vector<PaintedText> lines;
        // The installed-version text has the same mist colour as the status, so it is left out by
        // its prefix.
        for (auto const& text : test_support::painted_texts())
            if (text.colour == palette::MIST && !text.glyphs.starts_with("Installed:"))
                lines.push_back(text);
        return lines;
    }

    // The hover text's window of the last frame, if one showed.
    static ImGuiWindow const* open_tooltip()
    {
        for (ImGuiWindow const* window : ImGui::GetCurrentContext()->Windows)
            if ((window->Flags & ImGuiWindowFlags_Tooltip) != 0 && window->Active)
                return window;
        return nullptr;
    }

    // Every glyph of the open hover text, line after line.
    static std::string hover_glyphs()
    {
        ImGuiWindow const* tooltip = open_tooltip();
        std::string glyphs;
        for (auto const& text : test_support::painted_texts())
            if (tooltip != nullptr && text.list == tooltip->DrawList)
                glyphs += text.glyphs;
        return glyphs;
    }

    // Whether the text lies inside the window with at least `padding` to
    // spare on every side.
    static void expect_padded(PaintedText const& text, ImGuiWindow const& window, ImVec2 padding)
    {
        // For example, with padding 8 and a window at x 100 that is 200 wide, text may run from
        // 107 to 293. There is one point of slack on each side horizontally, and none vertically.
        ImRect const inner(window.Pos.x + padding.x - 1, window.Pos.y + padding.y,
            window.Pos.x + window.Size.x - padding.x + 1, window.Pos.y + window.Size.y - padding.y);
        EXPECT_GE(text.box.Min.x, inner.Min.x) << text.glyphs;
        // Vertically the whole line, from its top to its top plus the font size, must fit, not
        // only the glyphs' boxes.
        EXPECT_GE(text.line_top, inner.Min.y) << text.glyphs;
        EXPECT_LE(text.box.Max.x, inner.Max.x) << text.glyphs;
        EXPECT_LE(text.line_top + text.size(), inner.Max.y) << text.glyphs;
    }
};

// Every label of the Play view is checked for text, colour, point size and position, with three
// current installs so that the picker and the installed text show.
TEST_F(MainPanel, PlayViewDrawsEveryTextAtItsPlace)
{
    install_three_builds();
    auto app = make_app();
    headless.run_frame(app);

    expect_text_at("ZARVO 2", palette::INK, 27, { 55, 26 }, TextAnchor::left_centre);
    expect_text_inside("Changelog", palette::INK, 15, { 788, 9, 898, 43 });
    expect_text_at("Underwater Village", palette::CREAM, 23, { 22, 416 }, TextAnchor::left_bottom);
    expect_text_inside("\u2039", palette::CREAM, 23, { 814, 391, 852, 424 });
    expect_text_inside("\u203a", palette::CREAM, 23, { 858, 391, 896, 424 });
    expect_text_inside("\u25b6  Play", palette::INK, 20, { 22, 457, 162, 502 });
    // The Play label must come from the bold face, not just be in ink.
    EXPECT_TRUE(text_reading("\u25b6  Play")->bold());
    expect_text_at("Check for updates and play", palette::CREAM, 16, { 198, 455 }, TextAnchor::left_top);
    expect_text_at("Installed: 1.2.9", palette::MIST, 13, { 896, 456 }, TextAnchor::right_top);
    expect_text_at("Ready", palette::MIST, 13, { 198, 478 }, TextAnchor::left_top);
    expect_text_at("Installed versions", palette::CREAM, 15, { 22, 551 }, TextAnchor::left_centre);
    // The picker's entry takes Dear ImGui's text colour from the style, not a palette colour.
    expect_text_inside("1.2.9", ImGui::GetColorU32(ImGuiCol_Text), 14, { 167, 539, 341, 567 });
    expect_text_inside("Play selected", palette::CREAM, 15, { 761, 533, 897, 569 });
}

TEST_F(MainPanel, PlayViewFillsTheBandsAndCropsThePicture)
{
    auto app = make_app();
    headless.run_frame(app);

    EXPECT_EQ(quad_colours({ 0, 0 }, { 920, 52 }),
        (std::array { palette::CREAM, palette::CREAM, palette::CREAM, palette::CREAM }))
        << "header band";
    EXPECT_EQ(quad_colours({ 0, 52 }, { 920, 440 }),
        (std::array { palette::INK, palette::INK, palette::INK, palette::INK }))
        << "splash backdrop";
    // The gradient covers the lower part of the backdrop: the quad's first two corners are
    // transparent ink and its last two are solid ink.
    EXPECT_EQ(quad_colours({ 0, 335 }, { 920, 440 }),
        (std::array { INK_TRANSPARENT, INK_TRANSPARENT, palette::INK, palette::INK }))
        << "gradient";

    // The 1920 by 1080 picture fills a 920 by 388 box. Scaled to the width, it is 517.5 tall, so
    // 388 / 517.5 ≈ 0.7498 shows. The other 0.2502 is split between top and bottom, which gives
    // the expected v from 0.1251 to 0.8749.
    auto const drawn = images();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].texture, texture_of(app, 0));
    EXPECT_EQ(drawn[0].box.Min.x, 0);
    EXPECT_EQ(drawn[0].box.Min.y, 52);
    EXPECT_EQ(drawn[0].box.Max.x, 920);
    EXPECT_EQ(drawn[0].box.Max.y, 440);
    EXPECT_NEAR(drawn[0].uv.Min.x, 0, 1e-4);
    EXPECT_NEAR(drawn[0].uv.Min.y, 0.1251, 1e-4);
    EXPECT_NEAR(drawn[0].uv.Max.x, 1, 1e-4);
    EXPECT_NEAR(drawn[0].uv.Max.y, 0.8749, 1e-4);
}

// A picture that did not decode, one the renderer refused at once, and one it
// refused only when it came to upload it: the slot ends up empty and only the
// picture is left out.
TEST_F(MainPanel, PictureThatDidNotLoadLeavesTheRestOfTheSplash)
{
    enum class Loss { not_decoded, refused_when_made, refused_when_uploaded };
    struct Case {
        char const* name;
        Loss loss;
    };
    Case const cases[] = {
        { "did not decode", Loss::not_decoded },
        { "refused when made", Loss::refused_when_made },
        { "refused when uploaded", Loss::refused_when_uploaded },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Refusal is on only while make_app creates its textures, which refuses both pictures.
        // Afterwards it is turned off.
        headless.refuse_new_textures(entry.loss == Loss::refused_when_made);
        auto app = make_app();
        headless.refuse_new_textures(false);
        if (entry.loss == Loss::not_decoded)
            app.splash_textures[1].reset();
        if (entry.loss == Loss::refused_when_uploaded)
            headless.refuse_texture(texture_of(app, 1));
        app.splash_index = 1;
        headless.run_frame(app);

        EXPECT_FALSE(app.splash_textures[1]);
        // When textures are refused at creation, neither splash gets one. Otherwise the first
        // picture's texture stays alive.
        EXPECT_EQ(headless.live_textures(), entry.loss == Loss::refused_when_made ? 0 : 1)
            << "a refused texture is let go";
        EXPECT_TRUE(images().empty());
        EXPECT_TRUE(quad_colours({ 0, 52 }, { 920, 440 })) << "backdrop";
        EXPECT_TRUE(quad_colours({ 0, 335 }, { 920, 440 })) << "gradient";
        EXPECT_TRUE(text_reading("A Quenna in the Deep"));
        EXPECT_TRUE(text_reading("\u2039"));
        EXPECT_TRUE(text_reading("\u203a"));
    }
}

TEST_F(MainPanel, ToggleSwitchesTheViewInTheFrameOfThePressAndItsLabelInTheNext)
{
    auto app = make_app();

    click(app, TOGGLE);
    EXPECT_TRUE(app.show_changelog);
    // The toggle's label is drawn before its press is handled, so the frame of the press still
    // reads Changelog, while the body below already shows the notes.
    EXPECT_TRUE(text_reading("Changelog")) << "the label was drawn before the press";
    EXPECT_FALSE(text_reading("Underwater Village"));
    EXPECT_TRUE(images().empty());
    auto const heading = text_reading("Launcher " + std::string(ui::LAUNCHER_VERSION));
    ASSERT_TRUE(heading) << "the release notes show at once";
    EXPECT_NEAR(heading->box.Min.x, 25, 3);
    EXPECT_NEAR(heading->box.Min.y, 73, 5);
    EXPECT_FALSE(text_reading("Installed versions")) << "nothing but the notes below the header";

    // The label follows the view from the next frame.
    headless.run_frame(app);
    EXPECT_TRUE(text_reading("Back to Play"));
    EXPECT_FALSE(text_reading("Changelog"));

    click(app, TOGGLE);
    EXPECT_FALSE(app.show_changelog);
    EXPECT_TRUE(text_reading("Back to Play"));
    EXPECT_TRUE(text_reading("Underwater Village"));

    headless.run_frame(app);
    EXPECT_TRUE(text_reading("Changelog"));
}

TEST_F(MainPanel, EscapeShowsThePlayViewAtOnceButAToggleInTheSameFrameWins)
{
    auto app = make_app();
    app.show_changelog = true;
    headless.run_frame(app);

    // Escape leaves the changelog within the frame it is pressed, while the toggle's label still
    // lags by one frame.
    headless.press_key(ImGuiKey_Escape);
    headless.run_frame(app);
    EXPECT_FALSE(app.show_changelog);
    EXPECT_TRUE(text_reading("Changelog"));
    EXPECT_TRUE(text_reading("Underwater Village"));

    app.show_changelog = true;
    hover(app, TOGGLE);
    headless.hold_primary_button(true);
    headless.run_frame(app);
    headless.hold_primary_button(false);
    // The button comes up in the same frame that Escape is pressed. The release reports the
    // toggle's press, and the changelog stays open.
    headless.press_key(ImGuiKey_Escape);
    headless.run_frame(app);
    EXPECT_TRUE(app.show_changelog);
    EXPECT_FALSE(text_reading("Underwater Village"));
}

// With two pictures both arrows flip the index, so in every order two presses bring the first
// picture back. The image drawn in a frame is the one chosen before that frame's press.
TEST_F(MainPanel, EitherArrowShowsTheOtherPictureFromTheNextFrameAndTwiceTheFirstAgain)
{
    struct Case {
        char const* name;
        ImVec2 first;
        ImVec2 second;
    };
    Case const cases[] = {
        { "next twice", NEXT_ARROW, NEXT_ARROW },
        { "previous twice", PREVIOUS_ARROW, PREVIOUS_ARROW },
        { "next, then previous", NEXT_ARROW, PREVIOUS_ARROW },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = make_app();

        click(app, c.first);
        EXPECT_EQ(app.splash_index, 1u);
        ASSERT_EQ(images().size(), 1u);
        EXPECT_EQ(images()[0].texture, texture_of(app, 0)) << "the frame of the press still shows the first";
        EXPECT_TRUE(text_reading("Underwater Village"));

        headless.run_frame(app);
        ASSERT_EQ(images().size(), 1u);
        EXPECT_EQ(images()[0].texture, texture_of(app, 1));
        EXPECT_TRUE(text_reading("A Quenna in the Deep"));

        click(app, c.second);
        headless.run_frame(app);
        EXPECT_EQ(app.splash_index, 0u);
        ASSERT_EQ(images().size(), 1u);
        EXPECT_EQ(images()[0].texture, texture_of(app, 0));
        EXPECT_TRUE(text_reading("Underwater Village"));
    }
}

TEST_F(MainPanel, ArrowsNameThemselvesWhenHovered)
{
    auto app = make_app();
    headless.run_frame(app);
    hover_long(app, PREVIOUS_ARROW);
    EXPECT_TRUE(text_reading("Previous splash art"));
    EXPECT_FALSE(text_reading("Next splash art"));
    hover_long(app, NEXT_ARROW);
    EXPECT_TRUE(text_reading("Next splash art"));
    EXPECT_FALSE(text_reading("Previous splash art"));
    // Over the middle of the picture no arrow is hovered, so no hover text shows.
    hover_long(app, { 460, 200 });
    EXPECT_FALSE(text_reading("Next splash art"));
}

// Play starts one task for the current build, and while the task runs the panel stays usable
// except for Play and the row beside it.
TEST_F(MainPanel, PlayStartsOneTaskForTheCurrentBuildAndThenWorks)
{
    install("1.0.0");
    RecordedTasks tasks;
    auto app = make_app();
    app.task_body = tasks.body();

    click(app, PLAY);
    EXPECT_TRUE(app.worker);
    EXPECT_EQ(app.status, ui::STATUS_PREPARING);
    // The row is drawn after Play handles its press, so it is already disabled in the press's
    // frame.
    EXPECT_TRUE(dimmed(text_reading("Play selected")->colour)) << "the row is disabled in the frame of the press";
    ASSERT_TRUE(run_frames_until(app, [&] { return tasks.count() == 1; }));
    // No selected build means the task was started by Play rather than Play selected.
    EXPECT_EQ(tasks.selected_build(0), std::nullopt);

    headless.run_frame(app);
    auto const working = text_reading("Working\u2026");
    ASSERT_TRUE(working);
    EXPECT_TRUE(dimmed(working->colour));
    EXPECT_FALSE(text_reading("\u25b6  Play"));
    EXPECT_TRUE(text_reading("Preparing to launch\u2026"));

    // RecordedTasks keeps the channel, so the worker is still attached and this press has no
    // effect.
    click(app, PLAY);
    headless.run_frame(app);
    EXPECT_EQ(tasks.count(), 1u) << "Play does nothing while a task runs";

    click(app, NEXT_ARROW);
    EXPECT_EQ(app.splash_index, 1u) << "the arrows still work";
    click(app, TOGGLE);
    EXPECT_TRUE(app.show_changelog) << "so does the toggle";
}

TEST_F(MainPanel, TabGoesThroughTheControlsInOrderAndReturnOrSpacePresses)
{
    install_three_builds();
    RecordedTasks tasks;
    auto app = make_app();
    app.task_body = tasks.body();
    headless.run_frame(app);

    // The toggle, both arrows, then Play.
    tap_times(app, ImGuiKey_Tab, 4);
    EXPECT_FALSE(app.worker);
    EXPECT_FALSE(app.show_changelog);
    EXPECT_EQ(app.splash_index, 0u);
    tap(app, ImGuiKey_Enter);
    EXPECT_TRUE(app.worker);
    ASSERT_TRUE(run_frames_until(app, [&] { return tasks.count() == 1; }));
    // Return on the fourth control starts the task with no selected build.
    EXPECT_EQ(tasks.selected_build(0), std::nullopt) << "Play, not Play selected";

    // Play, the picker and Play selected are disabled now: after the second
    // arrow the focus comes round to the toggle again.
    tap_times(app, ImGuiKey_Tab, 4);
    tap(app, ImGuiKey_Space);
    EXPECT_TRUE(app.show_changelog);
    tap(app, ImGuiKey_Escape);
    EXPECT_FALSE(app.show_changelog) << "Escape still leaves the changelog";
}

// One way of moving on from the toggle to the notes. gtest prints it by name in test names and
// failures.
struct NotesFocusCase {
    char const* name;
    // The key that moves the focus on from the toggle.
    ImGuiKey to_notes;
};

void PrintTo(NotesFocusCase const& c, std::ostream* out)
{
    *out << c.name;
}

class NotesFocus : public MainPanel, public testing::WithParamInterface<NotesFocusCase> { };

// The second frame lets the child window's scroll limit reflect the notes' full height before it
// is read.
TEST_P(NotesFocus, TheNotesTakeTheFocusFromTheToggleAndItsKeysScrollThem)
{
    auto app = make_app();
    app.show_changelog = true;
    headless.run_frame(app);
    headless.run_frame(app);
    ImGuiWindow const* notes = notes_window();
    ASSERT_NE(notes, nullptr);
    float const end = notes->ScrollMax.y;
    ASSERT_GT(end, 50) << "the notes are taller than the view";

    tap(app, ImGuiKey_Tab);
    tap(app, GetParam().to_notes);
    EXPECT_TRUE(notes_focused());
    EXPECT_EQ(notes->Scroll.y, 0) << "taking the focus scrolls nothing";

    // A line of 14-point text is 18 points. Dear ImGui would take Up and Home
    // as moves back to the toggle.
    struct Step {
        ImGuiKey key;
        float scroll;
    };
    // Each tap moves the scroll by the expected amount, and focus stays on the notes throughout.
    // PageDown and PageUp reach the two ends here, as End and Home do.
    Step const steps[] = { { ImGuiKey_DownArrow, 18 }, { ImGuiKey_DownArrow, 36 }, { ImGuiKey_UpArrow, 18 },
        { ImGuiKey_End, end }, { ImGuiKey_Home, 0 }, { ImGuiKey_PageDown, end }, { ImGuiKey_PageUp, 0 } };
    for (Step const& step : steps) {
        tap(app, step.key);
        // Dear ImGui's scroll values are floats, so they are compared with float tolerance.
        EXPECT_FLOAT_EQ(notes->Scroll.y, step.scroll) << "after key " << step.key;
        EXPECT_TRUE(notes_focused()) << "after key " << step.key;
    }

    // Tab comes round to the toggle, and Return on it leaves the changelog
    // with the focus still on the toggle: Space brings the notes back.
    tap(app, ImGuiKey_Tab);
    EXPECT_FALSE(notes_focused());
    tap(app, ImGuiKey_Enter);
    EXPECT_FALSE(app.show_changelog);
    tap(app, ImGuiKey_Space);
    EXPECT_TRUE(app.show_changelog);
}

INSTANTIATE_TEST_SUITE_P(MainPanel, NotesFocus,
    testing::Values(NotesFocusCase { "Tab", ImGuiKey_Tab }, NotesFocusCase { "PageDown", ImGuiKey_PageDown },
        NotesFocusCase { "End", ImGuiKey_End }, NotesFocusCase { "Down", ImGuiKey_DownArrow }),
    [](auto const& instance) { return std::string(instance.param.name); });

// The focus frame goes round the whole scroll area and keeps some space to
// the text that shows, however far the notes scroll: lines cut at the top or
// the bottom run to the area's edges.
TEST_F(MainPanel, TheFocusFrameAroundTheNotesKeepsClearOfTheirText)
{
    // Points between the frame and any glyph.
    constexpr float CLEAR = 2;
    auto app = make_app();
    app.show_changelog = true;
    headless.run_frame(app);
    headless.run_frame(app);
    tap_times(app, ImGuiKey_Tab, 2);
    ASSERT_TRUE(notes_focused());
    ImGuiWindow const* notes = notes_window();
    // The notes fill this 870 by 490 area under the header.
    ImRect const area(25, 73, 895, 563);
    EXPECT_EQ(notes->Pos.x, area.Min.x);
    EXPECT_EQ(notes->Pos.y, area.Min.y);
    EXPECT_EQ(notes->Size.x, area.GetWidth());
    EXPECT_EQ(notes->Size.y, area.GetHeight());

    for (ImGuiKey const key : { ImGuiKey_Home, ImGuiKey_DownArrow, ImGuiKey_End }) {
        SCOPED_TRACE(key);
        tap(app, key);
        // The frame: what the area around the notes draws in the colour of
        // the focus. Its points lie at its four corners, and those nearest
        // the middle mark its inner edge.
        std::vector<ImVec2> points;
        // The focus frame is drawn in lavender into the parent's draw list, so its vertices are
        // taken from there.
        for (ImDrawVert const& vertex : notes->ParentWindow->DrawList->VtxBuffer)
            if (vertex.col == palette::LAVENDER)
                points.push_back(vertex.pos);
        ASSERT_FALSE(points.empty()) << "a frame is drawn";
        ImRect outer(points.front(), points.front());
        for (ImVec2 const point : points)
            outer.Add(point);
        ImVec2 const middle = outer.GetCenter();
        ImRect inner(outer.Min, outer.Max);
        // The frame's innermost edge is found from its vertices. For example, a 2-point frame with
        // outer edge at x 22 has vertices at 22 and 24 on the left, and inner.Min.x becomes 24.
        for (ImVec2 const point : points) {
            if (point.x < middle.x)
                inner.Min.x = std::max(inner.Min.x, point.x);
            else
                inner.Max.x = std::min(inner.Max.x, point.x);
            if (point.y < middle.y)
                inner.Min.y = std::max(inner.Min.y, point.y);
            else
                inner.Max.y = std::min(inner.Max.y, point.y);
        }
        // The frame lies wholly outside the scroll area, not over it.
        EXPECT_TRUE(inner.Contains(area)) << inner.Min.x << "," << inner.Min.y << " " << inner.Max.x << ","
                                          << inner.Max.y;

        int shown = 0;
        for (PaintedText const& text : test_support::painted_texts()) {
            if (text.list != notes->DrawList)
                continue;
            ImRect seen = text.box;
            // Each line is clipped to the notes' clip rectangle, so a line cut at an edge counts
            // only by the part that shows. Lines scrolled fully out are skipped.
            seen.ClipWithFull(notes->ClipRect);
            if (seen.GetWidth() <= 0 || seen.GetHeight() <= 0)
                continue;
            ++shown;
            EXPECT_GE(seen.Min.x, inner.Min.x + CLEAR) << text.glyphs;
            EXPECT_GE(seen.Min.y, inner.Min.y + CLEAR) << text.glyphs;
            EXPECT_LE(seen.Max.x, inner.Max.x - CLEAR) << text.glyphs;
            EXPECT_LE(seen.Max.y, inner.Max.y - CLEAR) << text.glyphs;
        }
        // More than ten visible lines after each key, so the checks above are not passing on an
        // empty view.
        EXPECT_GT(shown, 10);
    }
}

// How far focus moves before Escape, printed by name in test names.
struct EscapeCase {
    char const* name;
    // Tabs before Escape: none, to the toggle, or on to the notes.
    int tabs;
};

void PrintTo(EscapeCase const& c, std::ostream* out)
{
    *out << c.name;
}

class EscapeFromTheChangelog : public MainPanel, public testing::WithParamInterface<EscapeCase> { };

// Wherever the focus was, Escape leaves it on the toggle in the Play view,
// shown: Space takes the player straight back.
TEST_P(EscapeFromTheChangelog, LeavesTheFocusOnTheToggle)
{
    auto app = make_app();
    app.show_changelog = true;
    headless.run_frame(app);
    headless.run_frame(app);
    tap_times(app, ImGuiKey_Tab, GetParam().tabs);
    tap(app, ImGuiKey_Escape);
    ASSERT_FALSE(app.show_changelog);
    EXPECT_TRUE(text_reading("Underwater Village"));

    tap(app, ImGuiKey_Space);
    EXPECT_TRUE(app.show_changelog) << "Space pressed the toggle";
}

INSTANTIATE_TEST_SUITE_P(MainPanel, EscapeFromTheChangelog,
    testing::Values(EscapeCase { "NoFocusShown", 0 }, EscapeCase { "OnTheToggle", 1 }, EscapeCase { "OnTheNotes", 2 }),
    [](auto const& instance) { return std::string(instance.param.name); });

TEST_F(MainPanel, TabReachesTheArrowsAndThePickerAndShiftTabGoesBack)
{
    install_three_builds();
    RecordedTasks tasks;
    auto app = make_app();
    app.task_body = tasks.body();
    headless.run_frame(app);

    // Three tabs reach the toggle, the previous arrow and then the next arrow, which Space
    // presses. Shift with Tab steps back one control.
    tap_times(app, ImGuiKey_Tab, 3);
    tap(app, ImGuiKey_Space);
    EXPECT_EQ(app.splash_index, 1u) << "the next arrow";
    tap(app, ImGuiKey_Tab, true);
    tap(app, ImGuiKey_Space);
    EXPECT_EQ(app.splash_index, 0u) << "the previous arrow";

    // The next arrow, Play, then the picker, whose list opens on Return.
    tap_times(app, ImGuiKey_Tab, 3);
    // Return opens the picker's list, which shows as a popup from the following frame.
    tap(app, ImGuiKey_Enter);
    headless.run_frame(app);
    EXPECT_TRUE(popup_open());
    tap(app, ImGuiKey_Escape);
    EXPECT_FALSE(popup_open());

    // Escape left the focus on the picker; Play selected follows it.
    EXPECT_FALSE(app.worker);
    tap(app, ImGuiKey_Tab);
    tap(app, ImGuiKey_Enter);
    ASSERT_TRUE(run_frames_until(app, [&] { return tasks.count() == 1; }));
    ASSERT_TRUE(tasks.selected_build(0));
    // Play selected starts the task with the picker's entry, which is the current build, 1.2.9.
    EXPECT_EQ(tasks.selected_build(0)->version, "1.2.9");
}

TEST_F(MainPanel, SubtitleAndInstalledTextFollowTheConfigurationAndTheCurrentBuild)
{
    struct Case {
        bool local_game;
        bool installed;
        std::string_view subtitle;
        std::string_view other_subtitle;
    };
    Case const cases[] = {
        { false, false, ui::UPDATE_SUBTITLE, ui::LOCAL_GAME_SUBTITLE },
        { true, false, ui::LOCAL_GAME_SUBTITLE, ui::UPDATE_SUBTITLE },
        { false, true, ui::UPDATE_SUBTITLE, ui::LOCAL_GAME_SUBTITLE },
        { true, true, ui::LOCAL_GAME_SUBTITLE, ui::UPDATE_SUBTITLE },
    };
    // Each case clears the data folder, so an install exists only in the cases that make one.
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "local game " << c.local_game << ", installed " << c.installed);
        std::filesystem::remove_all(config.data_folder);
        if (c.installed)
            install("2.0.0");
        auto app = make_app();
        // The local game path is set after the app is made and still takes effect in the next
        // frame, so the subtitle is chosen from the config each frame.
        if (c.local_game)
            app.config.local_game = scratch / "game" / "zarvo2.exe";
        headless.run_frame(app);

        expect_text_at(c.subtitle, palette::CREAM, 16, { 198, 455 }, TextAnchor::left_top);
        EXPECT_FALSE(text_reading(c.other_subtitle));
        EXPECT_EQ(text_reading("Installed: 2.0.0").has_value(), c.installed);
        EXPECT_TRUE(text_reading("Ready")) << "the status line shows either way";
    }
}

TEST_F(MainPanel, LongStatusWrapsInItsAreaAndShowsWholeWhenHovered)
{
    auto app = make_app();
    app.status = "Could not download the game update: the connection to the update server was reset while the "
                 "archive was being received, after 120 of 540 megabytes (connection reset by peer)";
    headless.run_frame(app);

    // The lines of the status, the label's and the hover text's apart.
    auto drawn_lines = [&] {
        // Painted texts are grouped by draw list, and a list is kept only if its lines join to the
        // whole status. The label and its hover text each count as one group. Painted texts carry
        // no spaces, so they are compared with the status with its spaces removed.
        std::map<ImDrawList const*, std::vector<test_support::PaintedText>> lines;
        for (auto const& text : test_support::painted_texts())
            if (text.colour == palette::MIST || text.colour == ImGui::GetColorU32(ImGuiCol_Text))
                lines[text.list].push_back(text);
        std::erase_if(lines, [&](auto const& entry) {
            std::string joined;
            for (auto const& line : entry.second)
                joined += line.glyphs;
            return joined != test_support::without_spaces(app.status);
        });
        return lines;
    };

    auto const label = drawn_lines();
    ASSERT_EQ(label.size(), 1u);
    auto const& label_lines = label.begin()->second;
    EXPECT_EQ(label_lines.size(), 2u) << "wrapped once";
    for (auto const& line : label_lines)
        EXPECT_TRUE(ImRect(198, 478, 898, 513).Contains(line.box));

    hover_long(app, STATUS_LINE);
    EXPECT_EQ(drawn_lines().size(), 2u) << "the label and its hover text";
}


TEST_F(MainPanel, HoverTextsAndTheVersionListKeepTheUsualPadding)
{
    install_three_builds();
    auto app = make_app();
    ImVec2 const padding = ImGui::GetStyle().WindowPadding;
    ASSERT_GT(padding.x, 0);
    ASSERT_GT(padding.y, 0);
    headless.run_frame(app);

    hover_long(app, NEXT_ARROW);
    ImGuiWindow const* tooltip = open_tooltip();
    ASSERT_TRUE(tooltip);
    auto const hover = text_reading("Next splash art");
    ASSERT_TRUE(hover);
    expect_padded(*hover, *tooltip, padding);

    hover_long(app, STATUS_LINE);
    tooltip = open_tooltip();
    ASSERT_TRUE(tooltip);
    for (auto const& text : test_support::painted_texts())
        if (text.list == tooltip->DrawList)
            expect_padded(text, *tooltip, padding);

    click(app, PICKER);
    headless.run_frame(app);
    ASSERT_TRUE(popup_open());
    // The open list is the newest entry on Dear ImGui's popup stack.
    ImGuiWindow const& list = *ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    int entries = 0;
    for (auto const& text : test_support::painted_texts()) {
        if (text.list != list.DrawList)
            continue;
        ++entries;
        // The list lines its entries up with the box's text, as Dear ImGui does.
        expect_padded(text, list, ImVec2(ImGui::GetStyle().FramePadding.x, padding.y));
    }
    // One entry for each of the three installs.
    EXPECT_EQ(entries, 3);
}

TEST_F(MainPanel, AtTheSmallestSizeTheStatusShowsTheWholeLinesThatFitAndTheRestWhenHovered)
{
    auto app = make_app();
    // The display is shrunk after the app is made, and the next frame lays the panel out at this
    // smaller size.
    ImGui::GetIO().DisplaySize = ImVec2(660, 465);
    app.status = "The update was unavailable: Could not download the game update: the connection to the update "
                 "server was reset while the archive was being received (connection reset by peer)";
    headless.run_frame(app);

    auto const lines = status_lines();
    // The status area here is 35 points tall, enough for two lines but not three.
    ASSERT_EQ(lines.size(), 2u) << "two of its three lines fit into the 35 points";
    std::string shown;
    for (auto const& line : lines) {
        EXPECT_TRUE(ImRect(197, 359, 638, 394).Contains(line.box));
        shown += line.glyphs;
    }
    EXPECT_TRUE(shown.ends_with("\u2026"));
    // With the ellipsis removed, what is left must be an opening part of the status, with more
    // than ten bytes cut off.
    shown.resize(shown.size() - std::string_view("\u2026").size());
    EXPECT_TRUE(test_support::without_spaces(app.status).starts_with(shown));
    EXPECT_LT(shown.size() + 10, test_support::without_spaces(app.status).size());

    hover_long(app, { 230, 370 });
    // The hover text shows the whole status, spaces aside.
    EXPECT_EQ(hover_glyphs(), test_support::without_spaces(app.status));
}

TEST_F(MainPanel, TextsFromOutsideOfAnyLengthDrawCappedAndTheStatusStaysWhole)
{
    // Past about 16,400 glyphs one text overflowed a draw list's 16-bit
    // indices, and Dear ImGui aborted.
    std::string const digits(100'000, '7');
    std::string words;
    while (words.size() < 100'000)
        words += "unterminated string ";
    for (std::string const& outside : { digits, words }) {
        SCOPED_TRACE(outside.substr(0, 20));
        auto app = make_app();
        // The prefix "Could not read the release manifest: " is 37 characters long, so the status
        // must remain 37 plus the outside text's length.
        app.status = "Could not read the release manifest: " + outside;
        // A 100,000-digit version must also be drawn shortened, right-aligned at 896, and clear of
        // the subtitle.
        app.current_version = digits + ".0.0";
        headless.run_frame(app);
        hover_long(app, STATUS_LINE);

        EXPECT_EQ(app.status.size(), 37 + outside.size()) << "the status itself stays whole";
        auto const lines = status_lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[1].glyphs.ends_with("\u2026"));
        std::string const hover = hover_glyphs();
        EXPECT_TRUE(hover.ends_with("\u2026"));
        // The hover text is shortened too, below MAX_DRAWN_CHARACTERS, and ends in an ellipsis.
        EXPECT_LT(hover.size(), ui::MAX_DRAWN_CHARACTERS);

        std::optional<PaintedText> version;
        for (auto const& text : test_support::painted_texts())
            if (text.glyphs.starts_with("Installed:"))
                version = text;
        ASSERT_TRUE(version);
        EXPECT_TRUE(version->glyphs.ends_with("\u2026"));
        // One point of slack over the right edge at 896.
        EXPECT_LE(version->box.Max.x, 896 + 1);
        auto const subtitle = text_reading(ui::UPDATE_SUBTITLE);
        ASSERT_TRUE(subtitle);
        EXPECT_GT(version->box.Min.x, subtitle->box.Max.x + 8) << "it keeps clear of the subtitle";
    }
}
}

namespace {

// The launcher's state in a real window, with a step run after every frame.
class SteppedLauncher final : public shell::ShellApp {
public:
    using Step = std::function<void(ui::LauncherApp&, shell::GuiContext&, shell::Frame&)>;

    // Wraps a launcher app so that a test's step runs on the GUI thread right after each of the
    // app's frames.
    SteppedLauncher(ui::LauncherApp app, Step step)
        : m_app(std::move(app))
        , m_step(std::move(step))
    {
    }

    void update_frame(shell::GuiContext& gui, shell::Frame& frame) override
    {
        // The app's frame runs before the step, so the step reads the windows and state of the
        // frame just drawn.
        m_app.update_frame(gui, frame);
        m_step(m_app, gui, frame);
    }

private:
    ui::LauncherApp m_app;
    Step m_step;
};

// Runs xdotool and waits for it to end. It throws if the program does not start or exits with a
// non-zero code, and the test threads catch that as a failure.
void xdotool(std::vector<std::string> const& arguments)
{
    auto run = platform::Process::start("/usr/bin/xdotool", arguments);
    if (!run)
        throw std::runtime_error("xdotool did not start: " + run.error().chain_text());
    auto const ended = run->wait();
    if (!ended || ended->code != 0)
        throw std::runtime_error("xdotool failed");
}

bool near_colour(unsigned pixel, ImU32 colour)
{
    ImVec4 const expected = ImGui::ColorConvertU32ToFloat4(colour);
    float const channels[] = { expected.x, expected.y, expected.z };
    for (int channel = 0; channel < 3; ++channel) {
        // The pixel is packed as 0xRRGGBB, so channels 0, 1 and 2 shift by 16, 8 and 0.
        int const seen = static_cast<int>((pixel >> (16 - 8 * channel)) & 0xff);
        // Each channel may differ by 2 at most. A channel of 0.5 expects 128 (0.5 × 255 + 0.5 =
        // 128, truncated) and accepts 126 to 130.
        if (std::abs(seen - static_cast<int>(channels[channel] * 255 + 0.5f)) > 2)
            return false;
    }
    return true;
}

// Shows the window on a screen of its own at its default size, photographs
// the Play view, switches to the changelog with a real click on the toggle
// and photographs that. The pictures stay in the build folder.
TEST_F(MainPanel, ScreenshotsOfBothViewsFromARealWindow)
{
    if (!test_support::PrivateDisplay::available())
        GTEST_SKIP() << "needs Xvfb and ImageMagick (tools/setup.sh installs them)";
    install_three_builds();
    test_support::PrivateDisplay display(920, 584);
    test_support::ScopedEnvironmentVariable on_display("DISPLAY", display.name());
    // Unsetting the Wayland variable makes the window use the private X display.
    test_support::ScopedEnvironmentVariable no_wayland("WAYLAND_DISPLAY", std::nullopt);
    platform::Path const artifacts = platform::Path(ZARVO2_BINARY_DIR) / "artifacts";
    platform::Path const play_view = artifacts / "play-view.png";
    platform::Path const changelog_view = artifacts / "changelog-view.png";

    // Frames drawn of each view; the photographer waits for a few of each.
    std::atomic<int> play_frames { 0 };
    std::atomic<int> changelog_frames { 0 };
    std::atomic<bool> finished { false };
    std::string failure;
    std::optional<std::thread> photographer;
    shell::WindowOptions options;
    options.inner_size = shell::WindowSize { 920, 584 };
    options.position = shell::WindowPosition { 0, 0 };

    // The photographer starts once the window's creation callback runs. When finished is set, the
    // step closes the window, which lets run_native return.
    auto status = shell::run_native("Launcher Under Test", std::move(options), [&](shell::CreationContext& creation) {
        auto app = make_app(creation);
        // The GUI handle is copied into the thread, so the thread can request repaints while it
        // waits.
        photographer.emplace([&, gui = creation.gui] {
            // A few frames from now on, so that the screen shows all input so far.
            auto wait_for = [&](std::atomic<int> const& frames) {
                // Waits for three more frames than have been drawn so far, asking for repaints
                // every 20 ms so that frames keep coming, and gives up after 60 seconds.
                int const enough = frames + 3;
                auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (frames < enough && std::chrono::steady_clock::now() < end) {
                    gui.request_repaint();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return frames >= enough;
            };
            try {
                if (!wait_for(play_frames))
                    throw std::runtime_error("the Play view was never drawn");
                display.save_screen(play_view);
                // Click the toggle. The toolkit places a click where the
                // pointer is when the next frame begins, not where the button
                // went down, so the pointer stays on the toggle until a frame
                // has shown the changelog.
                xdotool({ "mousemove", "--sync", "843", "26", "click", "1" });
                if (!wait_for(changelog_frames))
                    throw std::runtime_error("the toggle did not show the changelog");
                // Then off the toggle, so that it is not drawn hovered. Under
                // Xvfb the window reads the pointer's new place only at a
                // button event: a middle click, to which nothing in the window
                // reacts, brings it along.
                xdotool({ "mousemove", "--sync", "460", "570", "click", "2" });
                if (!wait_for(changelog_frames))
                    throw std::runtime_error("the changelog stopped being drawn");
                display.save_screen(changelog_view);
            } catch (std::exception const& error) {
                // failure is written only by this thread and read after join, so the read sees it.
                failure = error.what();
            }
            // finished is set even after a failure, so the window still closes and join returns.
            finished = true;
            gui.request_repaint();
        });
        return std::make_unique<SteppedLauncher>(std::move(app),
            [&](ui::LauncherApp& launcher, shell::GuiContext&, shell::Frame& frame) {
                // Each frame counts toward the view it drew, which lets the photographer tell when
                // a view has been shown.
                ++(launcher.show_changelog ? changelog_frames : play_frames);
                if (finished)
                    frame.close();
            });
    }, shared_fonts());
    photographer->join();

    ASSERT_TRUE(status) << status.error().chain_text();
    ASSERT_EQ(failure, "");

    auto const play = test_support::read_rgb_picture(play_view);
    ASSERT_EQ(play.width, 920);
    ASSERT_EQ(play.height, 584);
    // A real photograph has far more colours than the flat panels, so over 1000 colours shows the
    // splash was drawn.
    EXPECT_GT(play.colour_count(), 1000u) << "the splash picture shows";
    EXPECT_TRUE(near_colour(play.pixel(300, 5), palette::CREAM)) << "header band";
    EXPECT_TRUE(near_colour(play.pixel(33, 26), palette::LAVENDER)) << "header mark";
    EXPECT_TRUE(near_colour(play.pixel(30, 500), palette::LAVENDER)) << "Play button";
    EXPECT_TRUE(near_colour(play.pixel(600, 578), palette::PLUM)) << "panel below the row";

    auto const changelog = test_support::read_rgb_picture(changelog_view);
    ASSERT_EQ(changelog.width, 920);
    ASSERT_EQ(changelog.height, 584);
    EXPECT_GT(changelog.colour_count(), 20u) << "the notes show";
    EXPECT_TRUE(near_colour(changelog.pixel(300, 5), palette::CREAM)) << "header band";
    EXPECT_TRUE(near_colour(changelog.pixel(10, 300), palette::PLUM)) << "panel beside the notes";
    // The changelog view has no picture, so it holds fewer colours than the Play view.
    EXPECT_LT(changelog.colour_count(), play.colour_count()) << "no splash picture";
}

}

namespace {

// Only the keyboard, through the X server: Tab and Space open the
// changelog, Tab moves on to the notes, Down and End scroll them, Escape
// leaves them for the toggle, from which three Tabs reach Play and Space
// presses it. The scrolled notes are photographed into the build folder.
TEST_F(MainPanel, KeyboardAloneScrollsTheNotesAndStartsTheTaskInARealWindow)
{
    if (!test_support::PrivateDisplay::available())
        GTEST_SKIP() << "needs Xvfb (tools/setup.sh installs it)";
    test_support::PrivateDisplay display(920, 584);
    test_support::ScopedEnvironmentVariable on_display("DISPLAY", display.name());
    test_support::ScopedEnvironmentVariable no_wayland("WAYLAND_DISPLAY", std::nullopt);
    platform::Path const notes_end_picture = platform::Path(ZARVO2_BINARY_DIR) / "artifacts" / "changelog-end.png";
    RecordedTasks tasks;
    std::atomic<int> frames { 0 };
    std::atomic<bool> finished { false };
    // What the last frame showed of the notes: how far they are scrolled and
    // how far they scroll; -1 while they are not shown.
    std::atomic<float> notes_scroll { -1 };
    std::atomic<float> notes_end { -1 };
    std::map<std::string, float> scroll_after;
    std::string failure;
    std::optional<std::thread> typist;
    shell::WindowOptions options;
    options.inner_size = shell::WindowSize { 920, 584 };
    options.position = shell::WindowPosition { 0, 0 };

    auto status = shell::run_native("Launcher Under Test", std::move(options), [&](shell::CreationContext& creation) {
        auto app = make_app(creation);
        app.task_body = tasks.body();
        typist.emplace([&, gui = creation.gui] {
            try {
                auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                // Waits for the first three frames, so that the window is up before any input
                // arrives.
                while (frames < 3 && std::chrono::steady_clock::now() < end) {
                    gui.request_repaint();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                // Draws a few frames, so that the window has taken all input so far.
                auto settle = [&] {
                    // Lets two more frames pass after the current count, so that the window has
                    // handled the last key.
                    int const before = frames;
                    while (frames < before + 2 && std::chrono::steady_clock::now() < end) {
                        gui.request_repaint();
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                };
                // With no window manager the keyboard follows the pointer. A
                // pointer move seen after a Tab would hand the focus back to
                // the mouse, so the move is taken before the first key.
                xdotool({ "mousemove", "--sync", "460", "300" });
                settle();
                int count = 0;
                for (char const* key :
                    { "Tab", "space", "Tab", "Down", "End", "Escape", "Tab", "Tab", "Tab", "space" }) {
                    xdotool({ "key", key });
                    settle();
                    // The running count keeps repeated keys as separate map entries.
                    scroll_after[std::to_string(++count) + " " + key] = notes_scroll;
                    if (std::string_view(key) == "End")
                        display.save_screen(notes_end_picture);
                }
                // After the final Space, waits up to the same 60-second deadline for the task to
                // be recorded.
                while (tasks.count() == 0 && std::chrono::steady_clock::now() < end) {
                    gui.request_repaint();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            } catch (std::exception const& error) {
                failure = error.what();
            }
            finished = true;
            gui.request_repaint();
        });
        return std::make_unique<SteppedLauncher>(std::move(app),
            [&](ui::LauncherApp&, shell::GuiContext&, shell::Frame& frame) {
                ImGuiWindow const* notes = notes_window();
                // notes_window reads the GUI context of the frame just drawn, on the GUI thread.
                notes_scroll = notes != nullptr ? notes->Scroll.y : -1;
                if (notes != nullptr)
                    notes_end = notes->ScrollMax.y;
                ++frames;
                if (finished)
                    frame.close();
            });
    }, shared_fonts());
    typist->join();

    ASSERT_TRUE(status) << status.error().chain_text();
    ASSERT_EQ(failure, "");
    ASSERT_GT(notes_end, 18) << "the notes scroll in a window of the default size";
    // The first Tab only reaches the toggle, Space opens the notes at 0, and Tab focuses them
    // without scrolling. Down moves by one 18-point line, and End goes to the limit. Escape hides
    // the notes, and from there on every value is -1.
    std::map<std::string, float> const expected { { "1 Tab", -1 }, { "2 space", 0 }, { "3 Tab", 0 },
        { "4 Down", 18 }, { "5 End", notes_end }, { "6 Escape", -1 }, { "7 Tab", -1 }, { "8 Tab", -1 },
        { "9 Tab", -1 }, { "10 space", -1 } };
    EXPECT_EQ(scroll_after, expected);
    ASSERT_EQ(tasks.count(), 1u);
    // The single task carries no selected build, so Space pressed Play.
    EXPECT_EQ(tasks.selected_build(0), std::nullopt);
}

}
