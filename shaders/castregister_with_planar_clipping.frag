#version 130
#extension GL_ARB_explicit_attrib_location : require

// Ray casts the reference volume and the registered floating volume in one pass.
//
// Coordinate spaces:
//   cube space                    -1..1 per axis: the colour cube's own coordinates.
//   reference texture space        0..1 per axis over the reference volume; the face textures
//                                  hold the cube's front and back faces in this space (the
//                                  colour program maps cube space to it), so the clip planes
//                                  already bound every ray.
//   reference sample index space   0..width, 0..height, 0..depth: reference texture space
//                                  times the reference sample counts.
//   floating sample index space    0..float_phyDimensions: where inv_registration_matrix takes
//                                  a reference index position; divided by the floating sample
//                                  counts it gives the floating texture coordinate.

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

// Beyond this accumulated opacity further samples cannot change the 8-bit result visibly.
const float OPAQUE = 0.99;

vec3 refIndexFromRefTexture(vec3 refTexture)
{
    return refTexture * ref_phyDimensions.xyz;
}

// The registration is affine: the fourth row of the matrix is not applied.
vec3 floatIndexFromRefIndex(vec3 refIndex)
{
    return (inv_registration_matrix * vec4(refIndex, 1.0)).xyz;
}

vec3 floatTextureFromFloatIndex(vec3 floatIndex)
{
    return floatIndex / float_phyDimensions.xyz;
}

// Written so that a coordinate that is not a number counts as outside.
bool insideVolume(vec3 textureCoordinate)
{
    return all(greaterThanEqual(textureCoordinate, vec3(0.0)))
        && all(lessThanEqual(textureCoordinate, vec3(1.0)));
}

// Grey level and opacity of one volume's equalized sample: the transfer function gives
// both; samples below the noise threshold are empty.
vec2 classify(float equalized, sampler1D transferFunction)
{
    if (equalized < noise_threshold) {
        return vec2(0.0);
    }
    float grey = textureLod(transferFunction, equalized, 0.0).r;
    return vec2(grey, grey);
}

vec2 blendedSample(vec3 refTexture)
{
    vec2 reference = classify(textureLod(ref_volumetexture, refTexture, 0.0).r,
                              ref_transferfunction);
    vec3 floatTexture =
        floatTextureFromFloatIndex(floatIndexFromRefIndex(refIndexFromRefTexture(refTexture)));
    vec2 floating = vec2(0.0);
    if (insideVolume(floatTexture)) {
        floating = classify(textureLod(float_volumetexture, floatTexture, 0.0).r,
                            float_transferfunction);
    }
    return mix(reference, floating, blending_factor);
}

void main()
{
    // Ray ends in reference texture space.
    vec3 entry = texture(frontface_fbo, planeTexCoord).xyz;
    vec3 exit = texture(backface_fbo, planeTexCoord).xyz;
    vec3 ray = exit - entry;

    // steps_mode samples per unit length of reference texture space.
    int stepCount = int(ceil(length(ray) * float(max(steps_mode, 1))));
    vec3 stepVector = ray / float(max(stepCount, 1));
    // Opacities hold for one reference sample spacing; a step crosses this many spacings
    // (step in reference texture space to reference sample index space).
    float spacingsPerStep = length(stepVector * vec3(width, height, depth));

    vec4 accumulated = vec4(0.0);
    for (int i = 0; i < stepCount && accumulated.a < OPAQUE; ++i) {
        vec2 greyAndOpacity = blendedSample(entry + (float(i) + 0.5) * stepVector);
        float opacity = 1.0 - pow(1.0 - greyAndOpacity.y, spacingsPerStep);
        accumulated.rgb += (1.0 - accumulated.a) * opacity * greyAndOpacity.x;
        accumulated.a += (1.0 - accumulated.a) * opacity;
    }
    fragColor = accumulated;
}
