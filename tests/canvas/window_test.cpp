// Flushing into "the window": the default framebuffer of the current context,
// stood in for by an EGL pbuffer surface made current with the test context.
// The window's rows run bottom to top, so the canvas must draw it upright.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "gpu.hpp"

namespace velorinth::canvas {
namespace {

TEST(WindowFlush, DrawsUprightIntoTheDefaultFramebuffer) {
    // A context of its own, as the window host has; the shared one stays as it is.
    auto device = headless::Headless::blocking();
    ASSERT_TRUE(device.has_value()) << device.error().message();
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
                                        EGL_PBUFFER_BIT,
                                        EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_BIT,
                                        EGL_RED_SIZE,
                                        8,
                                        EGL_GREEN_SIZE,
                                        8,
                                        EGL_BLUE_SIZE,
                                        8,
                                        EGL_ALPHA_SIZE,
                                        8,
                                        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1) {
        GTEST_SKIP() << "this EGL display offers no pbuffer configuration";
    }
    const EGLint surface_attributes[] = {EGL_WIDTH, 64, EGL_HEIGHT, 48, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attributes);
    if (surface == EGL_NO_SURFACE || !eglMakeCurrent(display, surface, surface, context)) {
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        GTEST_SKIP() << "the test context cannot draw into a pbuffer here";
    }

    auto created = Canvas::create();
    ASSERT_TRUE(created.has_value()) << created.error().message;
    Canvas& canvas = *created;
    canvas.set_size(64, 48);
    Path top_left;
    top_left.rect({0, 0}, {8, 8});
    canvas.fill(top_left, Paint::solid({1, 0, 0, 1}));
    canvas.flush(FlushTarget::window());

    std::vector<unsigned char> pixels(64 * 48 * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    auto at = [&](int x, int window_row) { return pixels[(static_cast<std::size_t>(window_row) * 64 + x) * 4]; };
    EXPECT_EQ(at(2, 47), 255);  // the top row of the window is its last row in GL
    EXPECT_EQ(at(2, 0), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    created = std::unexpected(Error{});  // releases the canvas's GL objects while its context is current
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    eglDestroySurface(display, surface);
    *device = headless::Headless{};
    ASSERT_TRUE(testing::gpu().device.make_current());
}

}  // namespace
}  // namespace velorinth::canvas
