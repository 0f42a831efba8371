#pragma once

// What the viewer and quorlyn-snapshot do first with a new OpenGL context, once it is current:
// the version line on the console, then GLEW's entry points and the check for OpenGL 3.0.

// Which window system made the context.
enum class ContextMaker {
    Glx, // a window's context (freeglut)
    Egl, // a context without a window or X server (quorlyn-snapshot)
};

// "OpenGL version supported by this platform: " and the context's version string.
void printGlVersion();

// Loads the entry points and checks that the context offers OpenGL 3.0, which the renderer
// needs throughout (shaders, framebuffer objects, vertex arrays, 3D textures); false, with one
// line on standard error, when it cannot.
bool loadGlEntryPoints(ContextMaker maker);
