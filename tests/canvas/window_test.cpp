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

// A window with a stencil buffer is drawn into directly; one without gets the
// frame drawn offscreen and copied in. Either way the picture is the same:
// upright, and a fill that needs the stencil (two overlapping translucent
// circles) blended once.
TEST(WindowFlush, DrawsUprightIntoTheDefaultFramebuffer) {
    for (EGLint stencil_bits : {0, 8}) {
        SCOPED_TRACE(stencil_bits);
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
                                            EGL_STENCIL_SIZE,
                                            stencil_bits,
                                            EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1) {
            GTEST_SKIP() << "this EGL display offers no pbuffer configuration";
        }
        EGLint chosen_stencil = 0;
        eglGetConfigAttrib(display, config, EGL_STENCIL_SIZE, &chosen_stencil);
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
        Path pair;
        pair.circle({30, 30}, 10);
        pair.circle({40, 30}, 10);
        canvas.fill(pair, Paint::solid({0, 0, 1, 0.5f}));
        canvas.flush(FlushTarget::window());

        std::vector<unsigned char> pixels(64 * 48 * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Rows run bottom to top in GL: the top row of the window is row 47.
        auto at = [&](int x, int y, int channel) {
            return pixels[(static_cast<std::size_t>(47 - y) * 64 + x) * 4 + channel];
        };
        EXPECT_EQ(at(2, 2, 0), 255);
        EXPECT_EQ(at(2, 45, 0), 0);
        EXPECT_NEAR(at(35, 30, 2), 128, 1);  // inside both circles
        EXPECT_NEAR(at(25, 30, 2), 128, 1);  // inside one
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        if (stencil_bits > 0) {
            EXPECT_GE(chosen_stencil, stencil_bits);
        }

        created = std::unexpected(Error{});  // releases the canvas's GL objects while its context is current
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        eglDestroySurface(display, surface);
        *device = headless::Headless{};
        ASSERT_TRUE(testing::gpu().device.make_current());
    }
}

}  // namespace
}  // namespace velorinth::canvas
