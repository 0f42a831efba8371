#version 130
#extension GL_ARB_explicit_attrib_location : require

// The plain ray caster that the frame benchmark measures the viewer's program against: the
// same picture model (transfer functions, noise threshold, extinction, floating tint,
// blending), with none of the speed-ups.  Every ray takes steps_mode samples at the middles
// of equal segments between its entry and exit point, whatever its length; every sample maps
// its position through the registration matrix; no ray stops early and nothing is skipped.
//
// Coordinate spaces as in ./shaders/castregister_with_planar_clipping.frag: the face textures
// hold reference texture space (0..1); reference sample index space is that times
// ref_phyDimensions; inv_registration_matrix takes it to floating sample index space, which
// over float_phyDimensions is floating texture space.

uniform int width;
uniform int height;
uniform int depth;
uniform int steps_mode;

uniform sampler3D ref_volumetexture;
uniform sampler3D float_volumetexture;
uniform sampler1D ref_transferfunction;
uniform sampler1D float_transferfunction;
uniform sampler2D backface_fbo;
uniform sampler2D frontface_fbo;

uniform mat4 inv_registration_matrix;
uniform vec4 ref_phyDimensions;
uniform vec4 float_phyDimensions;
uniform float noise_threshold;
uniform float blending_factor;

in vec2 planeTexCoord;

layout(location = 0) out vec4 fragColor;

const float EXTINCTION = 0.1;
const vec3 FLOATING_TINT = vec3(1.0, 0.72, 0.38);

bool insideVolume(vec3 textureCoordinate)
{
    return all(greaterThanEqual(textureCoordinate, vec3(0.0)))
        && all(lessThanEqual(textureCoordinate, vec3(1.0)));
}

vec4 emissionAndExtinction(float equalized, sampler1D transferFunction, vec3 colour)
{
    float grey = textureLod(transferFunction, equalized, 0.0).r;
    float extinction = equalized < noise_threshold ? 0.0 : EXTINCTION * grey;
    return vec4(colour * grey, 1.0) * extinction;
}

vec4 blendedSample(vec3 refTexture)
{
    vec4 reference = emissionAndExtinction(textureLod(ref_volumetexture, refTexture, 0.0).r,
                                           ref_transferfunction, vec3(1.0));
    vec3 floatIndex =
        (inv_registration_matrix * vec4(refTexture * ref_phyDimensions.xyz, 1.0)).xyz;
    vec3 floatTexture = floatIndex / float_phyDimensions.xyz;
    vec4 floating = emissionAndExtinction(textureLod(float_volumetexture, floatTexture, 0.0).r,
                                          float_transferfunction, FLOATING_TINT);
    floating *= float(insideVolume(floatTexture));
    return mix(reference, floating, blending_factor);
}

vec4 composite(vec4 accumulated, vec4 medium, float spacings)
{
    float opacity = 1.0 - exp2(-1.442695 * medium.a * spacings);
    vec3 light = medium.rgb * (opacity / max(medium.a, 1e-8));
    return accumulated + (1.0 - accumulated.a) * vec4(light, opacity);
}

void main()
{
    vec3 entry = texture(frontface_fbo, planeTexCoord).xyz;
    vec3 exit = texture(backface_fbo, planeTexCoord).xyz;
    int stepCount = max(steps_mode, 1);
    vec3 stepVector = (exit - entry) / float(stepCount);
    float spacingsPerStep = length(stepVector * ref_phyDimensions.xyz);

    vec4 accumulated = vec4(0.0);
    for (int i = 0; i < stepCount; ++i) {
        vec4 medium = blendedSample(entry + (float(i) + 0.5) * stepVector);
        accumulated = composite(accumulated, medium, spacingsPerStep);
    }
    fragColor = accumulated;
}
