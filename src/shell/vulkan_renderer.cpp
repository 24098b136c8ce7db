/*
 * Draws the Dear ImGui interface of an SDL window through Vulkan and keeps the textures the
 * application adds. create_vulkan_renderer builds a VulkanRenderer and runs initialise, which
 * makes the instance, the surface, the chosen device with its descriptor and upload pools, and a
 * swapchain held by Dear ImGui's window helper. start_gui and upload_fonts then connect Dear
 * ImGui's SDL and Vulkan back ends. Each render rebuilds the swapchain when it is stale or
 * resized, records one frame and presents it. Application textures live in a map keyed by their
 * descriptor set, which also serves as the ImTextureID, and they are bound during drawing by
 * callbacks inserted into the draw lists.
 */
#include "shell/vulkan_renderer.hpp"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_vulkan.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell {

namespace {

// This is the smallest number of swapchain images requested, both when the swapchain is built and
// when Dear ImGui is told about it.
constexpr std::uint32_t MIN_IMAGE_COUNT = 2;
// This caps the pool at 64 sets and 64 combined image samplers. Dear ImGui's font set and every
// application texture's set come from this one pool, so allocation fails beyond that.
constexpr std::uint32_t DESCRIPTOR_POOL_SIZE = 64;

// A Vulkan create-info record with its type set and everything else zero.
template<typename Info>
Info vulkan_info(VkStructureType type)
{
    // Value-initialising zeroes every field, pNext and flags included, before the type is set.
    Info info {};
    info.sType = type;
    return info;
}

std::string result_name(VkResult result)
{
    switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY:
        return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
        return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST:
        return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED:
        return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT:
        return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
        return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT:
        return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
        return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS:
        return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
        return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_SURFACE_LOST_KHR:
        return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
        return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR:
        return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_OUT_OF_POOL_MEMORY:
        return "VK_ERROR_OUT_OF_POOL_MEMORY";
    default:
        // An unlisted code n reads as "VkResult n".
        return "VkResult " + std::to_string(static_cast<int>(result));
    }
}

platform::ErrorChain vulkan_error(std::string const& what, VkResult result)
{
    return platform::ErrorChain(what + ": " + result_name(result));
}

// How much a device type suits the power preference; higher is better, and
// nothing means the device is not to be used at all.
std::optional<int> device_rank(VkPhysicalDeviceType type, WindowOptions const& options)
{
    // With acceleration Off a CPU device ranks 10, above any GPU (5 at most), so it wins whenever
    // it can present. Required drops CPU devices entirely. Preferred ranks them 2, below virtual
    // GPUs.
    bool const cpu = type == VK_PHYSICAL_DEVICE_TYPE_CPU;
    switch (options.hardware_acceleration) {
    case HardwareAcceleration::Required:
        if (cpu)
            return std::nullopt;
        break;
    case HardwareAcceleration::Off:
        if (cpu)
            return 10;
        break;
    case HardwareAcceleration::Preferred:
        break;
    }
    // Discrete and integrated GPUs trade places by preference: high performance gives discrete 5
    // and integrated 4, and any other preference gives 4 and 5.
    bool const high_performance = options.gpu_setup.power_preference == PowerPreference::HighPerformance;
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return high_performance ? 5 : 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return high_performance ? 4 : 5;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 3;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 2;
    default:
        // Other or unknown types still qualify at rank 1, so choose_device takes them when nothing
        // better can present.
        return 1;
    }
}

bool supports_swapchain(VkPhysicalDevice device)
{
    // This uses the two-call pattern, counting first and then filling. A device without the
    // swapchain extension cannot present and is passed over.
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
    return std::ranges::any_of(extensions, [](VkExtensionProperties const& extension) {
        return std::strcmp(extension.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0;
    });
}

// The sampling state a texture's descriptor set carries.
struct SamplerKind {
    // One SamplerKind is shared by every texture made with the same options. It is owned by
    // m_sampler_kinds and destroyed only with the renderer.
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
};

// set is also the texture's key in m_textures and the ImTextureID handed out. pipeline_layout is
// borrowed from its SamplerKind and is not destroyed with the texture.
struct TextureResources {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
};

// What the draw callback needs to switch to one texture.
struct TextureBinding {
    // An entry lives in m_bindings for one frame only, and command_buffer is that frame's buffer.
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

// Dear ImGui's Vulkan renderer calls this when it reaches an inserted callback command. It binds
// the texture's set at set 0, so the draws that follow sample it instead of the font.
void bind_texture(ImDrawList const*, ImDrawCmd const* command)
{
    auto const* binding = static_cast<TextureBinding const*>(command->UserCallbackData);
    vkCmdBindDescriptorSets(binding->command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, binding->pipeline_layout, 0, 1,
        &binding->set, 0, nullptr);
}

ImDrawCmd callback_command(ImDrawCallback callback, void* data)
{
    // The other fields keep ImDrawCmd's defaults, so the command draws no elements of its own.
    ImDrawCmd command;
    command.UserCallback = callback;
    command.UserCallbackData = data;
    return command;
}

// Every handle starts null, so the destructor can tell how far initialise got and destroy only
// what exists.
class VulkanRenderer final : public Renderer {
public:
    explicit VulkanRenderer(SDL_Window* window)
        : m_window(window)
    {
    }

    VulkanRenderer(VulkanRenderer const&) = delete;
    VulkanRenderer& operator=(VulkanRenderer const&) = delete;

    // Teardown copes with a partial initialise. After the device goes idle it stops Dear ImGui's
    // back ends and frees the textures, then the samplers and layouts, the upload pool, the
    // swapchain, the pools and the device, and finally the instance.
    ~VulkanRenderer() override
    {
        if (m_device)
            vkDeviceWaitIdle(m_device);
        stop_gui();
        for (auto& [set, texture] : m_textures)
            destroy_resources(texture);
        m_textures.clear();
        if (m_device) {
            for (auto& [key, kind] : m_sampler_kinds) {
                vkDestroyPipelineLayout(m_device, kind.pipeline_layout, nullptr);
                vkDestroyDescriptorSetLayout(m_device, kind.set_layout, nullptr);
                vkDestroySampler(m_device, kind.sampler, nullptr);
            }
            vkDestroyCommandPool(m_device, m_upload_pool, nullptr);
            // Takes the swapchain, its frames and the surface along.
            ImGui_ImplVulkanH_DestroyWindow(m_instance, m_device, &m_window_data, nullptr);
            vkDestroySurfaceKHR(m_instance, m_surface, nullptr);
            vkDestroyDescriptorPool(m_device, m_descriptor_pool, nullptr);
            vkDestroyDevice(m_device, nullptr);
        } else if (m_surface) {
            vkDestroySurfaceKHR(m_instance, m_surface, nullptr);
        }
        if (m_instance)
            vkDestroyInstance(m_instance, nullptr);
    }

    // Each step relies on the one before it: the surface is needed to test which queue families
    // can present, and the device is needed to build the swapchain. A failing step returns at once
    // and leaves the rest for the destructor.
    platform::Status initialise(WindowOptions const& options)
    {
        if (auto status = create_instance(); !status)
            return status;
        // On failure SDL returns false and puts the reason in SDL_GetError.
        if (!SDL_Vulkan_CreateSurface(m_window, m_instance, &m_surface))
            return platform::fail(std::string("Could not create a Vulkan surface for the window: ") + SDL_GetError());
        if (auto status = choose_device(options); !status)
            return status;
        if (auto status = create_device(); !status)
            return status;
        return create_swapchain(options);
    }

    [[nodiscard]] std::string_view backend_name() const override { return "vulkan"; }

    // This needs initialise to have succeeded, because the swapchain's render pass and image count
    // go to Dear ImGui. Each back end's flag is set as soon as that back end starts, so stop_gui
    // undoes only what started even when the second step fails.
    platform::Status start_gui() override
    {
        if (!ImGui_ImplSDL2_InitForVulkan(m_window))
            return platform::fail("Dear ImGui could not start on the window");
        m_platform_started = true;
        ImGui_ImplVulkan_InitInfo info {};
        info.Instance = m_instance;
        info.PhysicalDevice = m_physical_device;
        info.Device = m_device;
        info.QueueFamily = m_queue_family;
        info.Queue = m_queue;
        // The renderer runs single-sampled, with no pipeline cache or custom allocator.
        info.PipelineCache = VK_NULL_HANDLE;
        info.DescriptorPool = m_descriptor_pool;
        info.Subpass = 0;
        info.MinImageCount = MIN_IMAGE_COUNT;
        // ImageCount is the number of images the swapchain actually got, which can exceed
        // MIN_IMAGE_COUNT.
        info.ImageCount = m_window_data.ImageCount;
        info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        info.Allocator = nullptr;
        info.CheckVkResultFn = nullptr;
        if (!ImGui_ImplVulkan_Init(&info, m_window_data.RenderPass))
            return platform::fail("Dear ImGui could not start its Vulkan renderer");
        m_renderer_started = true;
        return {};
    }

    // A second call does nothing, because both flags are cleared; the destructor calls it after
    // the shell may already have done so.
    void stop_gui() override
    {
        if (m_renderer_started)
            ImGui_ImplVulkan_Shutdown();
        if (m_platform_started)
            ImGui_ImplSDL2_Shutdown();
        m_renderer_started = false;
        m_platform_started = false;
    }

    platform::Status upload_fonts() override
    {
        // The font atlas upload is recorded into a one-shot command buffer and waited for. Dear
        // ImGui's staging objects are dropped afterwards, whether or not the upload succeeded.
        auto status = submit_once([](VkCommandBuffer commands) { ImGui_ImplVulkan_CreateFontsTexture(commands); });
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        return status;
    }

    // This prepares both Dear ImGui back ends for a frame; ImGui::NewFrame itself is not called
    // here.
    void new_frame() override
    {
        ImGui_ImplVulkan_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    }

    // One frame runs as follows: rebuild the swapchain if needed, acquire an image, wait for that
    // image's previous use, record the clear and the GUI, submit, then present. Out-of-date and
    // suboptimal results only mark the swapchain stale for the next frame, and other errors fail.
    platform::Status render(ImDrawData* draw_data, std::array<float, 4> clear_color) override
    {
        int width = 0;
        int height = 0;
        SDL_Vulkan_GetDrawableSize(m_window, &width, &height);
        // A minimised window has a zero drawable size, and no swapchain can be built at 0x0, so
        // the frame is skipped without error.
        if (width <= 0 || height <= 0)
            return {};
        // For example, a window resized from 800x600 to 1024x768 no longer matches the stored
        // size, so the swapchain and its framebuffers and per-image objects are rebuilt before
        // drawing.
        if (m_swapchain_stale || width != m_window_data.Width || height != m_window_data.Height) {
            ImGui_ImplVulkan_SetMinImageCount(MIN_IMAGE_COUNT);
            ImGui_ImplVulkanH_CreateOrResizeWindow(m_instance, m_physical_device, m_device, &m_window_data,
                m_queue_family, nullptr, width, height, MIN_IMAGE_COUNT);
            if (!m_window_data.Swapchain)
                return platform::fail("Could not rebuild the Vulkan swapchain");
            // FrameIndex pointed into the old swapchain's images, so it starts again at zero.
            m_window_data.FrameIndex = 0;
            m_swapchain_stale = false;
        }

        auto& window = m_window_data;
        // The premultiplied clear colour is copied component by component into the render pass's
        // clear value.
        std::memcpy(&window.ClearValue.color.float32[0], clear_color.data(), sizeof(float) * 4);
        // Semaphores rotate by SemaphoreIndex, separately from FrameIndex, which the acquire below
        // sets.
        VkSemaphore const image_acquired = window.FrameSemaphores[window.SemaphoreIndex].ImageAcquiredSemaphore;
        VkSemaphore const render_complete = window.FrameSemaphores[window.SemaphoreIndex].RenderCompleteSemaphore;
        // There is no timeout, so this waits until an image is free.
        VkResult result = vkAcquireNextImageKHR(m_device, window.Swapchain, UINT64_MAX, image_acquired,
            VK_NULL_HANDLE, &window.FrameIndex);
        if (result == VK_ERROR_OUT_OF_DATE_KHR) {
            // Nothing was acquired; the next frame draws on a new swapchain.
            m_swapchain_stale = true;
            return {};
        }
        // A suboptimal result still delivered an image, so this frame is drawn and shown, and only
        // the next one rebuilds.
        if (result == VK_SUBOPTIMAL_KHR)
            m_swapchain_stale = true;
        else if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not get a swapchain image", result));

        ImGui_ImplVulkanH_Frame& frame = window.Frames[window.FrameIndex];
        // This waits for the last submission that used this image's command buffer, so resetting
        // its pool below cannot touch commands still running.
        vkWaitForFences(m_device, 1, &frame.Fence, VK_TRUE, UINT64_MAX);
        vkResetFences(m_device, 1, &frame.Fence);
        vkResetCommandPool(m_device, frame.CommandPool, 0);
        auto begin = vulkan_info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(frame.CommandBuffer, &begin);

        auto pass = vulkan_info<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        pass.renderPass = window.RenderPass;
        pass.framebuffer = frame.Framebuffer;
        pass.renderArea.extent.width = static_cast<std::uint32_t>(window.Width);
        pass.renderArea.extent.height = static_cast<std::uint32_t>(window.Height);
        pass.clearValueCount = 1;
        pass.pClearValues = &window.ClearValue;
        vkCmdBeginRenderPass(frame.CommandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
        // This must run before RenderDrawData, because it rewrites the command lists that the
        // renderer walks.
        insert_texture_bindings(draw_data, frame.CommandBuffer);
        ImGui_ImplVulkan_RenderDrawData(draw_data, frame.CommandBuffer);
        vkCmdEndRenderPass(frame.CommandBuffer);
        vkEndCommandBuffer(frame.CommandBuffer);

        // Only colour output waits for the acquired image; earlier stages may start at once.
        VkPipelineStageFlags const wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        auto submit = vulkan_info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &image_acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &frame.CommandBuffer;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &render_complete;
        // The fence signals when this frame's commands finish, and the wait above checks it the
        // next time this image comes round.
        result = vkQueueSubmit(m_queue, 1, &submit, frame.Fence);
        if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not submit a frame", result));

        auto present = vulkan_info<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &render_complete;
        present.swapchainCount = 1;
        present.pSwapchains = &window.Swapchain;
        present.pImageIndices = &window.FrameIndex;
        result = vkQueuePresentKHR(m_queue, &present);
        // The frame was submitted either way; these results only mark the swapchain for
        // rebuilding.
        if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR)
            m_swapchain_stale = true;
        else if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not show a frame", result));
        // With 3 images, for example, the index cycles 0, 1, 2, 0.
        window.SemaphoreIndex = (window.SemaphoreIndex + 1) % window.ImageCount;
        return {};
    }

    // The sampler kind is found or built first, then the image, the upload and the descriptor set.
    // Any failure after the sampler kind frees what this texture has made so far. The ImTextureID
    // returned is the descriptor set handle itself, which destroy_texture and
    // insert_texture_bindings look up in m_textures.
    platform::Result<ImTextureID> create_texture(RgbaView picture, TextureOptions options) override
    {
        auto kind = sampler_kind(options);
        if (!kind)
            return platform::fail(std::move(kind.error()));
        TextureResources texture;
        auto status = create_image(picture, texture);
        if (status)
            status = upload_pixels(picture, texture.image);
        if (status)
            status = create_descriptor_set(**kind, texture);
        if (!status) {
            destroy_resources(texture);
            return platform::fail(std::move(status.error()));
        }
        // The layout stays owned by the sampler kind; the texture keeps it only for binding.
        texture.pipeline_layout = (*kind)->pipeline_layout;
        m_textures.emplace(texture.set, texture);
        return reinterpret_cast<ImTextureID>(texture.set);
    }

    // IDs not in the map, the font's included, are ignored.
    void destroy_texture(ImTextureID id) override
    {
        auto const set = reinterpret_cast<VkDescriptorSet>(id);
        auto const found = m_textures.find(set);
        if (found == m_textures.end())
            return;
        // A frame in flight may still read it.
        vkDeviceWaitIdle(m_device);
        destroy_resources(found->second);
        m_textures.erase(found);
    }

private:
    platform::Status create_instance()
    {
        // SDL names the instance extensions the window's surface needs; the first call only counts
        // them.
        unsigned int count = 0;
        if (!SDL_Vulkan_GetInstanceExtensions(m_window, &count, nullptr))
            return platform::fail(std::string("The window cannot use Vulkan: ") + SDL_GetError());
        std::vector<char const*> extensions(count);
        SDL_Vulkan_GetInstanceExtensions(m_window, &count, extensions.data());

        auto application = vulkan_info<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
        // Only Vulkan 1.0 is requested, with no layers enabled.
        application.apiVersion = VK_API_VERSION_1_0;
        auto create = vulkan_info<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
        create.pApplicationInfo = &application;
        create.enabledExtensionCount = count;
        create.ppEnabledExtensionNames = extensions.data();
        VkResult const result = vkCreateInstance(&create, nullptr, &m_instance);
        if (result != VK_SUCCESS) {
            // The handle is cleared so the destructor does not destroy an instance that was never
            // made.
            m_instance = VK_NULL_HANDLE;
            return platform::fail(vulkan_error("Could not start Vulkan", result));
        }
        return {};
    }

    // This keeps the highest-ranked device that has the swapchain extension and a queue family
    // able both to draw and to present to the surface. Because the comparison is strict, of two
    // devices with the same rank the first one enumerated stays. For example, with no
    // high-performance preference, an integrated GPU (5) found after a discrete one (4) replaces
    // it.
    platform::Status choose_device(WindowOptions const& options)
    {
        std::uint32_t count = 0;
        vkEnumeratePhysicalDevices(m_instance, &count, nullptr);
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(m_instance, &count, devices.data());

        // Zero is below every rank device_rank returns, so the first usable device is always
        // taken.
        int best_rank = 0;
        for (VkPhysicalDevice device : devices) {
            VkPhysicalDeviceProperties properties;
            vkGetPhysicalDeviceProperties(device, &properties);
            auto const rank = device_rank(properties.deviceType, options);
            // The extension query runs only for devices that could still win on rank.
            if (!rank || *rank <= best_rank || !supports_swapchain(device))
                continue;
            std::uint32_t family_count = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, nullptr);
            std::vector<VkQueueFamilyProperties> families(family_count);
            vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, families.data());
            for (std::uint32_t family = 0; family < family_count; ++family) {
                VkBool32 presents = VK_FALSE;
                vkGetPhysicalDeviceSurfaceSupportKHR(device, family, m_surface, &presents);
                if ((families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) && presents) {
                    m_physical_device = device;
                    m_queue_family = family;
                    best_rank = *rank;
                    // Only the first suitable family of a device is used.
                    break;
                }
            }
        }
        // This tells apart finding no device at all from finding devices that are all excluded or
        // cannot present.
        if (!m_physical_device)
            return platform::fail(
                count == 0 ? "No Vulkan device was found" : "No Vulkan device can draw to the window");
        return {};
    }

    platform::Status create_device()
    {
        // A single queue at full priority handles drawing, presenting and uploads alike.
        float const priority = 1.0f;
        auto queue = vulkan_info<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        queue.queueFamilyIndex = m_queue_family;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        char const* const extensions[] = { VK_KHR_SWAPCHAIN_EXTENSION_NAME };
        auto create = vulkan_info<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
        create.queueCreateInfoCount = 1;
        create.pQueueCreateInfos = &queue;
        create.enabledExtensionCount = 1;
        create.ppEnabledExtensionNames = extensions;
        VkResult result = vkCreateDevice(m_physical_device, &create, nullptr, &m_device);
        if (result != VK_SUCCESS) {
            m_device = VK_NULL_HANDLE;
            return platform::fail(vulkan_error("Could not open the Vulkan device", result));
        }
        // This takes queue 0 of the chosen family.
        vkGetDeviceQueue(m_device, m_queue_family, 0, &m_queue);

        VkDescriptorPoolSize const size { VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, DESCRIPTOR_POOL_SIZE };
        auto pool = vulkan_info<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        // This flag lets destroy_resources return a texture's set to the pool one set at a time.
        pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pool.maxSets = DESCRIPTOR_POOL_SIZE;
        pool.poolSizeCount = 1;
        pool.pPoolSizes = &size;
        result = vkCreateDescriptorPool(m_device, &pool, nullptr, &m_descriptor_pool);
        if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not create a Vulkan descriptor pool", result));

        auto commands = vulkan_info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        // The pool is transient because every buffer from it is short-lived, allocated, submitted
        // and freed by submit_once.
        commands.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        commands.queueFamilyIndex = m_queue_family;
        result = vkCreateCommandPool(m_device, &commands, nullptr, &m_upload_pool);
        if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not create a Vulkan command pool", result));
        return {};
    }

    platform::Status create_swapchain(WindowOptions const& options)
    {
        m_window_data.Surface = m_surface;
        // From here on the window data owns the surface.
        m_surface = VK_NULL_HANDLE;
        // The formats are listed in order of preference, and the first one supported wins, always
        // in the sRGB non-linear colour space. Being UNORM formats, they store the GUI's
        // already-sRGB colours unchanged.
        VkFormat const formats[] = { VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8_UNORM,
            VK_FORMAT_R8G8B8_UNORM };
        m_window_data.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(m_physical_device,
            m_window_data.Surface, formats, static_cast<int>(std::size(formats)), VK_COLORSPACE_SRGB_NONLINEAR_KHR);
        std::vector<VkPresentModeKHR> modes;
        // Without vsync, mailbox is tried first and then immediate. FIFO always comes last,
        // because Vulkan requires every device to support it.
        if (!options.vsync)
            modes = { VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR };
        modes.push_back(VK_PRESENT_MODE_FIFO_KHR);
        m_window_data.PresentMode = ImGui_ImplVulkanH_SelectPresentMode(m_physical_device, m_window_data.Surface,
            modes.data(), static_cast<int>(modes.size()));

        int width = 0;
        int height = 0;
        SDL_Vulkan_GetDrawableSize(m_window, &width, &height);
        ImGui_ImplVulkanH_CreateOrResizeWindow(m_instance, m_physical_device, m_device, &m_window_data,
            m_queue_family, nullptr, std::max(width, 1), std::max(height, 1), MIN_IMAGE_COUNT);
        if (!m_window_data.Swapchain || m_window_data.ImageCount == 0)
            return platform::fail("Could not create a Vulkan swapchain for the window");
        return {};
    }

    // Records commands into a fresh command buffer, runs them and waits.
    template<typename Record>
    platform::Status submit_once(Record&& record)
    {
        auto allocate = vulkan_info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        allocate.commandPool = m_upload_pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkResult result = vkAllocateCommandBuffers(m_device, &allocate, &commands);
        if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not allocate a Vulkan command buffer", result));
        auto begin = vulkan_info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commands, &begin);
        record(commands);
        vkEndCommandBuffer(commands);
        auto submit = vulkan_info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        // No fence is used: vkQueueWaitIdle waits for everything on the queue, frames in flight
        // included.
        result = vkQueueSubmit(m_queue, 1, &submit, VK_NULL_HANDLE);
        if (result == VK_SUCCESS)
            result = vkQueueWaitIdle(m_queue);
        // The buffer is freed on failure too, while the pool itself lives until the renderer is
        // destroyed.
        vkFreeCommandBuffers(m_device, m_upload_pool, 1, &commands);
        if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not upload to the Vulkan device", result));
        return {};
    }

    // This returns the lowest-indexed memory type whose bit is set in allowed_types and that has
    // every wanted property. For example, with allowed 0b0110, type 0 is skipped even if it is
    // device-local.
    std::optional<std::uint32_t> memory_type(std::uint32_t allowed_types, VkMemoryPropertyFlags wanted) const
    {
        VkPhysicalDeviceMemoryProperties properties;
        vkGetPhysicalDeviceMemoryProperties(m_physical_device, &properties);
        for (std::uint32_t index = 0; index < properties.memoryTypeCount; ++index) {
            if ((allowed_types & (1u << index)) && (properties.memoryTypes[index].propertyFlags & wanted) == wanted)
                return index;
        }
        return std::nullopt;
    }

    // wanted is tried first and fallback second. create_image passes 0 as the fallback, which any
    // allowed type satisfies, so a texture still gets memory where no device-local type fits.
    platform::Result<VkDeviceMemory> allocate_memory(VkMemoryRequirements const& requirements,
        VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags fallback) const
    {
        auto type = memory_type(requirements.memoryTypeBits, wanted);
        if (!type)
            type = memory_type(requirements.memoryTypeBits, fallback);
        if (!type)
            return platform::fail("No suitable Vulkan memory type for a texture");
        auto allocate = vulkan_info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = *type;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkResult const result = vkAllocateMemory(m_device, &allocate, nullptr, &memory);
        if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not allocate Vulkan memory", result));
        return memory;
    }

    // This makes a single-level, single-layer RGBA8 image that can be sampled and copied into,
    // along with its memory and a 2D view. On failure the handles made so far stay in texture for
    // the caller to free.
    platform::Status create_image(RgbaView picture, TextureResources& texture)
    {
        auto image = vulkan_info<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        image.imageType = VK_IMAGE_TYPE_2D;
        image.format = VK_FORMAT_R8G8B8A8_UNORM;
        image.extent = { static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height), 1 };
        image.mipLevels = 1;
        image.arrayLayers = 1;
        image.samples = VK_SAMPLE_COUNT_1_BIT;
        image.tiling = VK_IMAGE_TILING_OPTIMAL;
        image.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        // Vulkan leaves an image larger than the device allows undefined
        // rather than failing it, so the limits are asked first.
        VkImageFormatProperties limits {};
        VkResult result = vkGetPhysicalDeviceImageFormatProperties(m_physical_device, image.format, image.imageType,
            image.tiling, image.usage, image.flags, &limits);
        if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("The Vulkan device has no images for textures", result));
        // Widening to 64 bits before multiplying keeps large pictures from wrapping; for example,
        // 4096x4096 needs 67,108,864 bytes.
        std::uint64_t const bytes = std::uint64_t { image.extent.width } * image.extent.height * 4;
        if (image.extent.width > limits.maxExtent.width || image.extent.height > limits.maxExtent.height
            || bytes > limits.maxResourceSize) {
            return platform::fail("The picture (" + std::to_string(picture.width) + "x" + std::to_string(picture.height)
                + ") is larger than the Vulkan device's textures (" + std::to_string(limits.maxExtent.width) + "x"
                + std::to_string(limits.maxExtent.height) + ")");
        }
        result = vkCreateImage(m_device, &image, nullptr, &texture.image);
        if (result != VK_SUCCESS) {
            texture.image = VK_NULL_HANDLE;
            return platform::fail(vulkan_error("Could not create a Vulkan image", result));
        }
        VkMemoryRequirements requirements;
        vkGetImageMemoryRequirements(m_device, texture.image, &requirements);
        auto memory = allocate_memory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
        if (!memory)
            return platform::fail(std::move(memory.error()));
        texture.memory = *memory;
        result = vkBindImageMemory(m_device, texture.image, texture.memory, 0);
        if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not give a Vulkan image its memory", result));

        auto view = vulkan_info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        view.image = texture.image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = VK_FORMAT_R8G8B8A8_UNORM;
        view.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        view.subresourceRange.levelCount = 1;
        view.subresourceRange.layerCount = 1;
        result = vkCreateImageView(m_device, &view, nullptr, &texture.view);
        if (result != VK_SUCCESS) {
            texture.view = VK_NULL_HANDLE;
            return platform::fail(vulkan_error("Could not create a Vulkan image view", result));
        }
        return {};
    }

    platform::Status upload_pixels(RgbaView picture, VkImage image)
    {
        auto buffer_info = vulkan_info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        buffer_info.size = picture.pixels.size();
        buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VkBuffer buffer = VK_NULL_HANDLE;
        VkResult result = vkCreateBuffer(m_device, &buffer_info, nullptr, &buffer);
        if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not create a Vulkan staging buffer", result));
        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(m_device, buffer, &requirements);
        VkMemoryPropertyFlags const host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        // Host-visible and coherent memory is required both times, so the memcpy below needs no
        // flush.
        auto memory = allocate_memory(requirements, host, host);
        if (!memory) {
            vkDestroyBuffer(m_device, buffer, nullptr);
            return platform::fail(std::move(memory.error()));
        }
        void* mapped = nullptr;
        result = vkBindBufferMemory(m_device, buffer, *memory, 0);
        // failure names whichever of bind or map went wrong, for the message below.
        char const* failure = "Could not give a Vulkan staging buffer its memory";
        if (result == VK_SUCCESS) {
            result = vkMapMemory(m_device, *memory, 0, picture.pixels.size(), 0, &mapped);
            failure = "Could not map a Vulkan staging buffer";
        }
        platform::Status status;
        if (result != VK_SUCCESS) {
            status = platform::fail(vulkan_error(failure, result));
        } else {
            std::memcpy(mapped, picture.pixels.data(), picture.pixels.size());
            vkUnmapMemory(m_device, *memory);
            // submit_once waits for the queue, so the staging buffer is no longer in use when it
            // is destroyed below.
            status = submit_once([&](VkCommandBuffer commands) { record_upload(commands, picture, buffer, image); });
        }
        // The buffer and its memory are released on every path, so only the image keeps anything.
        vkDestroyBuffer(m_device, buffer, nullptr);
        vkFreeMemory(m_device, *memory, nullptr);
        return status;
    }

    // The image moves from undefined to transfer-destination layout, the buffer is copied in, and
    // the image then moves to shader-read layout for the fragment stage. Starting from UNDEFINED
    // discards prior contents, of which a freshly made image has none.
    static void record_upload(VkCommandBuffer commands, RgbaView picture, VkBuffer buffer, VkImage image)
    {
        auto barrier = vulkan_info<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        barrier.subresourceRange.levelCount = 1;
        barrier.subresourceRange.layerCount = 1;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
            nullptr, 1, &barrier);

        // Zero row length and image height mean the buffer's rows are tightly packed at the
        // image's width.
        VkBufferImageCopy region {};
        region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        region.imageSubresource.layerCount = 1;
        region.imageExtent = { static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height),
            1 };
        vkCmdCopyBufferToImage(commands, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);

        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
            nullptr, 0, nullptr, 1, &barrier);
    }

    // The set's layout comes from the sampler kind, and the image is declared in shader-read
    // layout, which record_upload left it in.
    platform::Status create_descriptor_set(SamplerKind const& kind, TextureResources& texture)
    {
        auto allocate = vulkan_info<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        allocate.descriptorPool = m_descriptor_pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &kind.set_layout;
        VkResult const result = vkAllocateDescriptorSets(m_device, &allocate, &texture.set);
        if (result != VK_SUCCESS) {
            texture.set = VK_NULL_HANDLE;
            return platform::fail(vulkan_error("Could not allocate a Vulkan descriptor set", result));
        }
        VkDescriptorImageInfo image {};
        image.sampler = kind.sampler;
        image.imageView = texture.view;
        image.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        auto write = vulkan_info<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = texture.set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);
        return {};
    }

    // Dear ImGui's Vulkan renderer of this version binds only its font
    // texture. A texture's set therefore reaches the draw through a callback
    // that binds it with a pipeline layout defined like the renderer's own:
    // one combined image sampler for the fragment stage, with an immutable
    // sampler, and 16 bytes of vertex push constants.
    platform::Result<SamplerKind const*> sampler_kind(TextureOptions options)
    {
        // For example, linear magnification with nearest minification and repeat wrap gives 1 | 0
        // | 4 = 5. The three bits cover all eight combinations, and each combination is built
        // once.
        int const key = (options.magnification == TextureFilter::Linear ? 1 : 0)
            | (options.minification == TextureFilter::Linear ? 2 : 0)
            | (options.wrap == TextureWrap::Repeat ? 4 : 0);
        if (auto const found = m_sampler_kinds.find(key); found != m_sampler_kinds.end())
            return &found->second;

        auto filter = [](TextureFilter value) {
            return value == TextureFilter::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        };
        VkSamplerAddressMode const address = options.wrap == TextureWrap::Repeat
            ? VK_SAMPLER_ADDRESS_MODE_REPEAT
            : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        auto sampler = vulkan_info<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
        sampler.magFilter = filter(options.magnification);
        sampler.minFilter = filter(options.minification);
        sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        sampler.addressModeU = address;
        sampler.addressModeV = address;
        sampler.addressModeW = address;
        sampler.minLod = 0.0f;
        // Textures have a single mip level, so a maxLod of 0 samples only that level.
        sampler.maxLod = 0.0f;
        sampler.maxAnisotropy = 1.0f;

        SamplerKind kind;
        VkResult result = vkCreateSampler(m_device, &sampler, nullptr, &kind.sampler);
        if (result != VK_SUCCESS)
            return platform::fail(vulkan_error("Could not create a Vulkan sampler", result));

        VkDescriptorSetLayoutBinding binding {};
        binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        binding.descriptorCount = 1;
        binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
        // The sampler is baked into the set layout as immutable, matching the layout Dear ImGui
        // uses for its font.
        binding.pImmutableSamplers = &kind.sampler;
        auto set_layout
            = vulkan_info<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        set_layout.bindingCount = 1;
        set_layout.pBindings = &binding;
        result = vkCreateDescriptorSetLayout(m_device, &set_layout, nullptr, &kind.set_layout);
        // The pipeline layout is made only if the set layout succeeded, and either failure falls
        // through to the cleanup below.
        if (result == VK_SUCCESS) {
            VkPushConstantRange push_constants {};
            push_constants.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
            push_constants.offset = 0;
            // These 16 bytes hold the two scale and two translate floats that Dear ImGui's vertex
            // shader reads.
            push_constants.size = sizeof(float) * 4;
            auto layout = vulkan_info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
            layout.setLayoutCount = 1;
            layout.pSetLayouts = &kind.set_layout;
            layout.pushConstantRangeCount = 1;
            layout.pPushConstantRanges = &push_constants;
            result = vkCreatePipelineLayout(m_device, &layout, nullptr, &kind.pipeline_layout);
        }
        if (result != VK_SUCCESS) {
            // Destroying a null handle does nothing in Vulkan, so this cleanup holds for both
            // failure points.
            vkDestroyDescriptorSetLayout(m_device, kind.set_layout, nullptr);
            vkDestroySampler(m_device, kind.sampler, nullptr);
            return platform::fail(vulkan_error("Could not create a Vulkan pipeline layout", result));
        }
        // The map keeps its nodes in place, so the returned pointer stays valid as other kinds are
        // added.
        return &m_sampler_kinds.emplace(key, kind).first->second;
    }

    // Puts a binding callback before every draw whose texture differs from
    // the one bound, and a state reset before a draw that goes back to the
    // font texture.
    void insert_texture_bindings(ImDrawData* draw_data, VkCommandBuffer command_buffer)
    {
        // The callbacks run while RenderDrawData records this frame, so last frame's bindings are
        // no longer needed.
        m_bindings.clear();
        // With no application textures every draw uses the font, so the lists are left as they
        // are.
        if (m_textures.empty())
            return;
        // There is at most one binding per draw command, so the total command count bounds the
        // vector.
        size_t command_count = 0;
        for (int list = 0; list < draw_data->CmdListsCount; ++list)
            command_count += static_cast<size_t>(draw_data->CmdLists[list]->CmdBuffer.Size);
        // The callbacks point into this vector: it must not grow below.
        m_bindings.reserve(command_count);

        // Null stands for the font texture, which Dear ImGui's renderer binds itself.
        VkDescriptorSet bound = VK_NULL_HANDLE;
        for (int list = 0; list < draw_data->CmdListsCount; ++list) {
            ImVector<ImDrawCmd>& commands = draw_data->CmdLists[list]->CmdBuffer;
            ImVector<ImDrawCmd> rewritten;
            // Each original command yields at most two entries: an inserted callback and the
            // command itself.
            rewritten.reserve(commands.Size * 2);
            for (ImDrawCmd const& command : commands) {
                if (command.UserCallback) {
                    // Dear ImGui's reset rebinds the font, so tracking starts over; any other
                    // callback passes through unchanged.
                    if (command.UserCallback == ImDrawCallback_ResetRenderState)
                        bound = VK_NULL_HANDLE;
                    rewritten.push_back(command);
                    continue;
                }
                auto const set = reinterpret_cast<VkDescriptorSet>(command.TextureId);
                auto const texture = m_textures.find(set);
                // IDs not in m_textures, such as the font's, count as the font.
                VkDescriptorSet const wanted = texture == m_textures.end() ? VK_NULL_HANDLE : set;
                // For example, draws using font, A, A, font become: draw, bind A, draw, draw,
                // reset, draw.
                if (wanted != bound) {
                    if (wanted == VK_NULL_HANDLE) {
                        rewritten.push_back(callback_command(ImDrawCallback_ResetRenderState, nullptr));
                    } else {
                        m_bindings.push_back({ command_buffer, texture->second.pipeline_layout, set });
                        rewritten.push_back(callback_command(bind_texture, &m_bindings.back()));
                    }
                    bound = wanted;
                }
                rewritten.push_back(command);
            }
            // The rewritten list replaces the one in draw_data, so the inserted callbacks are
            // among the commands RenderDrawData walks.
            commands.swap(rewritten);
        }
    }

    // Resources are freed in reverse of creation, and the texture is cleared afterwards, so a
    // second call on it frees nothing.
    void destroy_resources(TextureResources& texture)
    {
        if (texture.set)
            vkFreeDescriptorSets(m_device, m_descriptor_pool, 1, &texture.set);
        vkDestroyImageView(m_device, texture.view, nullptr);
        vkDestroyImage(m_device, texture.image, nullptr);
        vkFreeMemory(m_device, texture.memory, nullptr);
        texture = {};
    }

    SDL_Window* m_window;
    VkInstance m_instance = VK_NULL_HANDLE;
    // The surface is owned here only until create_swapchain moves it into m_window_data.
    VkSurfaceKHR m_surface = VK_NULL_HANDLE;
    VkPhysicalDevice m_physical_device = VK_NULL_HANDLE;
    std::uint32_t m_queue_family = 0;
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    VkDescriptorPool m_descriptor_pool = VK_NULL_HANDLE;
    VkCommandPool m_upload_pool = VK_NULL_HANDLE;
    // This holds Dear ImGui's helper state: the surface, swapchain, render pass, and per-image
    // frames and semaphores.
    ImGui_ImplVulkanH_Window m_window_data;
    // This is set when acquire or present reports the swapchain out of date or suboptimal, and the
    // next render rebuilds it.
    bool m_swapchain_stale = false;
    bool m_platform_started = false;
    bool m_renderer_started = false;
    // Keyed by the bit code from sampler_kind, it has at most eight entries.
    std::map<int, SamplerKind> m_sampler_kinds;
    // Keyed by descriptor set, which is also each texture's ImTextureID.
    std::map<VkDescriptorSet, TextureResources> m_textures;
    // This is cleared and refilled each frame, and reserved up front so that pointers to its
    // elements stay valid while that frame's lists are rewritten.
    std::vector<TextureBinding> m_bindings;
};

}

// The renderer is returned only when initialise succeeded. On failure the partly built renderer is
// dropped, and its destructor frees whatever was created.
platform::Result<std::unique_ptr<Renderer>> create_vulkan_renderer(SDL_Window* window, WindowOptions const& options)
{
    auto renderer = std::make_unique<VulkanRenderer>(window);
    if (auto status = renderer->initialise(options); !status)
        return platform::fail(std::move(status.error()));
    return std::unique_ptr<Renderer>(std::move(renderer));
}

}
