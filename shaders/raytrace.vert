#version 130
#extension GL_ARB_explicit_attrib_location : require

// The plane covers the viewport as it stands; its texture coordinate addresses the same
// pixel in the two face textures.

layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;

out vec2 planeTexCoord;

void main()
{
    planeTexCoord = texCoord;
    gl_Position = vec4(position, 0.0, 1.0);
}
