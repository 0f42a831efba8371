#version 130
#extension GL_ARB_explicit_attrib_location : require

// Writes the fragment's cube-space position (-1..1) as a colour (0..1), which is also its
// position in reference texture space: the ray caster reads it back as a ray end.

in vec3 cubePosition;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = vec4(cubePosition * 0.5 + 0.5, 1.0);
}
