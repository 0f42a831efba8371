#version 130
#extension GL_ARB_explicit_attrib_location : require

// Draws the colour cube: each corner keeps its own cube-space position (-1..1) for the
// fragment stage, while the drawn box takes the reference volume's proportions.

layout(location = 0) in vec3 position;

uniform mat4 mvp_matrix;
uniform vec4 scaleFactors;

out vec3 cubePosition;

void main()
{
    cubePosition = position;
    gl_Position = mvp_matrix * vec4(position * scaleFactors.xyz, 1.0);
}
