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
//                                  times the reference sample counts (ref_phyDimensions).
//   floating sample index space    0..float_phyDimensions: where inv_registration_matrix takes
//                                  a reference index position; divided by the floating sample
//                                  counts it gives the floating texture coordinate.
//   block space                    a sample index space divided by BLOCK_SAMPLES: block b of
//                                  the skipping grid of that volume spans b..b + 1.
//   ray parameter t                distance from the ray's entry point, measured in reference
//                                  texture space.
//
// Every position along a ray is affine in t, so each space keeps the ray as an entry point
// and a direction per unit of t, and a sample costs one multiply-add per coordinate instead
// of a matrix product.
//
// Samples lie on the lattice t = (i + jitter) / steps_mode.  The face textures hold 8 bits
// per channel, so entry points come in steps of 1/255; starting every ray at the same phase
// would show those steps as contour bands (wood grain).  A per-pixel jitter of the phase turns
// them into fine noise.
//
// Empty-space skipping: each volume has a grid of blocks (ref_block_maxima,
// float_block_maxima) holding the largest equalized value that trilinear sampling anywhere
// inside the block can read.  Where both volumes' blocks lie below the noise threshold or
// below the value under which their transfer function gives zero, no sample can contribute,
// and the ray jumps to the nearer of the two block exits, to the next lattice point: the
// picture is the same as without skipping.  A software rasterizer runs a group of pixels in
// lockstep, both sides of every branch and every loop body at least once for the group; only
// leaving a loop early saves time.  So each ray alternates between a loop that only reads the
// grids and a loop that only samples, and neither pays for the other's work.
//
// Through content, each change of loop costs about as much as a sample, and the rays of a group
// leave their blocks a sample or two apart, so the group waits for its slowest ray every few
// samples: through a dense volume that made a frame about 40 % slower than sampling everything.
// So where the grids show content again right after a run of samples, the next run goes on
// beyond its block exit if need be, to at least 16 lattice points, and after that to at least
// 32.  Sampling more lattice points than needed leaves the picture as it is; one jump over empty
// space starts the runs short again.  Runs of a given length, not a given number of blocks,
// keep what a ray samples past the edge of the content small in volumes of few, long blocks.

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

uniform sampler3D ref_block_maxima;
uniform sampler3D float_block_maxima;
uniform float ref_transparent_below;
uniform float float_transparent_below;

// The floating volume's colour for each equalized value: a colour map that follows its
// modality or the user's choice.  Its opacity still comes from float_transferfunction.  The
// viewer defines FLOAT_COLOURS_CONSTANT when every entry holds the same colour: each ray then
// reads that colour once, where a read per sample would take about an eighth of the frame.
uniform sampler1D float_colourtable;

in vec2 planeTexCoord;

layout(location = 0) out vec4 fragColor;

// Beyond this accumulated opacity the remaining samples change a pixel by at most 5 %.
const float OPAQUE = 0.95;
// Lattice points that a run of samples through content lasts at least, once the grids have
// shown content twice in a row; past a layer of content a ray samples at most this many points
// of empty space before it reads the grids again.
const float LONGEST_MINIMUM_RUN = 32.0;
// Samples along each edge of a skipping block; the renderer builds the grids with the same.
const float BLOCK_SAMPLES = 8.0;
// Extinction per reference sample spacing of a sample whose transfer function gives 1.
// Equalized values spread evenly over 0..1, so most of a volume is far from transparent: a
// modest extinction lets the eye reach inside before the rays saturate.
const float EXTINCTION = 0.1;

// A phase in 0..1 that changes from pixel to pixel without a visible pattern
// (interleaved gradient noise).
float pixelJitter()
{
    return fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
}

// A direction whose zero components are replaced by a tiny positive one, so that the
// distance to a block face along it is huge instead of undefined.
vec3 withoutZeros(vec3 direction)
{
    return mix(direction, vec3(1e-20), equal(direction, vec3(0.0)));
}

// Distance in t from block-space position q to the face through which the ray leaves q's
// block; `inverse` is 1 / direction (block units per unit of t).
float toBlockExit(vec3 q, vec3 inverse)
{
    vec3 exitFace = floor(q) + step(0.0, inverse);
    vec3 distances = (exitFace - q) * inverse;
    return min(min(distances.x, distances.y), distances.z);
}

// The reference block at q; the rays never leave the reference volume, so a position on its
// far faces takes the last block.
bool referenceBlockIsEmpty(vec3 q, float emptyBelow)
{
    ivec3 last = textureSize(ref_block_maxima, 0) - 1;
    return texelFetch(ref_block_maxima, clamp(ivec3(floor(q)), ivec3(0), last), 0).r < emptyBelow;
}

// The floating volume contributes nothing outside its grid.  The blocks right next to the
// grid take the values of its edge blocks, so that a position that rounds to either side of
// the volume's boundary is treated alike by the grid and by the sampling.
bool floatingBlockIsEmpty(vec3 q, float emptyBelow)
{
    ivec3 block = ivec3(floor(q));
    ivec3 last = textureSize(float_block_maxima, 0) - 1;
    bool beyondGrid = any(lessThan(block, ivec3(-1))) || any(greaterThan(block, last + 1));
    float level = texelFetch(float_block_maxima, clamp(block, ivec3(0), last), 0).r;
    return beyondGrid || level < emptyBelow;
}

// Written so that a coordinate that is not a number counts as outside.
bool insideVolume(vec3 textureCoordinate)
{
    return all(greaterThanEqual(textureCoordinate, vec3(0.0)))
        && all(lessThanEqual(textureCoordinate, vec3(1.0)));
}

// Colour times extinction (rgb) and extinction per reference sample spacing (a) of one
// volume's equalized sample.  Samples below the noise threshold are empty.
vec4 emissionAndExtinction(float equalized, sampler1D transferFunction, vec3 colour)
{
    float grey = textureLod(transferFunction, equalized, 0.0).r;
    float extinction = equalized < noise_threshold ? 0.0 : EXTINCTION * grey;
    return vec4(colour * grey, 1.0) * extinction;
}

// The floating volume's colour of an equalized value.  `rayColour` is the one colour of a map
// that holds only one, read once per ray; passed down rather than kept in a global, which the
// compiler cannot see written before a function reads it.
vec3 floatColourOf(float equalized, vec3 rayColour)
{
#ifdef FLOAT_COLOURS_CONSTANT
    return rayColour;
#else
    return textureLod(float_colourtable, equalized, 0.0).rgb;
#endif
}

vec4 blendedSample(vec3 refTexture, vec3 floatTexture, vec3 rayFloatColour)
{
    vec4 reference = emissionAndExtinction(textureLod(ref_volumetexture, refTexture, 0.0).r,
                                           ref_transferfunction, vec3(1.0));
    float floatEqualized = textureLod(float_volumetexture, floatTexture, 0.0).r;
    vec4 floating = emissionAndExtinction(floatEqualized, float_transferfunction,
                                          floatColourOf(floatEqualized, rayFloatColour));
    floating *= float(insideVolume(floatTexture));
    return mix(reference, floating, blending_factor);
}

// Front-to-back compositing of a segment of `spacings` reference sample spacings whose
// medium is `medium`: opacity 1 - exp(-extinction * spacings), light in the sample's colour.
vec4 composite(vec4 accumulated, vec4 medium, float spacings)
{
    float opacity = 1.0 - exp2(-1.442695 * medium.a * spacings);
    vec3 light = medium.rgb * (opacity / max(medium.a, 1e-8));
    return accumulated + (1.0 - accumulated.a) * vec4(light, opacity);
}

void main()
{
    // Ray ends in reference texture space.
    vec3 entry = texture(frontface_fbo, planeTexCoord).xyz;
    vec3 exit = texture(backface_fbo, planeTexCoord).xyz;
    vec3 ray = exit - entry;
    float rayLength = length(ray);
    vec3 direction = ray / max(rayLength, 1e-8);

    float stepsPerUnit = float(max(steps_mode, 1));
    float stepLength = 1.0 / stepsPerUnit;
    // Extinctions hold for one reference sample spacing; a step crosses this many spacings
    // (step in reference texture space to reference sample index space).  A single image
    // reports no slices: it counts as one.
    vec3 refSamples = max(vec3(width, height, depth), vec3(1.0));
    float spacingsPerStep = length(direction * refSamples) * stepLength;

    // The ray in reference block space: reference texture space times the sample counts, over
    // BLOCK_SAMPLES.
    vec3 refBlockScale = ref_phyDimensions.xyz / BLOCK_SAMPLES;
    vec3 refBlockEntry = entry * refBlockScale;
    vec3 refBlockDirection = direction * refBlockScale;
    vec3 refBlockInverse = 1.0 / withoutZeros(refBlockDirection);
    // The ray in floating sample index space (registration of reference index positions),
    // then in floating texture space and floating block space.  The registration is affine:
    // the fourth row of the matrix is not applied.
    vec3 floatIndexEntry = (inv_registration_matrix * vec4(entry * ref_phyDimensions.xyz, 1.0)).xyz;
    vec3 floatIndexDirection = mat3(inv_registration_matrix) * (direction * ref_phyDimensions.xyz);
    vec3 floatTextureEntry = floatIndexEntry / float_phyDimensions.xyz;
    vec3 floatTextureDirection = floatIndexDirection / float_phyDimensions.xyz;
    vec3 floatBlockEntry = floatIndexEntry / BLOCK_SAMPLES;
    vec3 floatBlockDirection = floatIndexDirection / BLOCK_SAMPLES;
    vec3 floatBlockInverse = 1.0 / withoutZeros(floatBlockDirection);

    // A sample below both limits adds nothing: under the threshold, or where the transfer
    // function gives zero.
    float refEmptyBelow = max(noise_threshold, ref_transparent_below);
    float floatEmptyBelow = max(noise_threshold, float_transparent_below);

    vec3 rayFloatColour = vec3(0.0);
#ifdef FLOAT_COLOURS_CONSTANT
    rayFloatColour = textureLod(float_colourtable, 0.5, 0.0).rgb;
#endif

    // Lattice points i + jitter, counted in steps from the entry; the ray ends at stepCount.
    float jitter = pixelJitter();
    float stepCount = rayLength * stepsPerUnit;
    float i = 0.0;
    vec4 accumulated = vec4(0.0);
    float minimumRun = 0.0;
    while (i + jitter < stepCount && accumulated.a < OPAQUE) {
        // Over empty blocks, jumping each time to the first lattice point beyond the nearer
        // block exit.  This loop reads only the grids, so it runs on until every ray of a
        // group of pixels has reached a block where a sample may count.
        float toRefExit;
        float toFloatExit;
        bool empty;
        bool jumped = false;
        do {
            float t = (i + jitter) * stepLength;
            vec3 refBlock = refBlockEntry + t * refBlockDirection;
            vec3 floatBlock = floatBlockEntry + t * floatBlockDirection;
            toRefExit = toBlockExit(refBlock, refBlockInverse);
            toFloatExit = toBlockExit(floatBlock, floatBlockInverse);
            empty = referenceBlockIsEmpty(refBlock, refEmptyBelow)
                 && floatingBlockIsEmpty(floatBlock, floatEmptyBelow);
            if (empty) {
                i += floor(min(toRefExit, toFloatExit) * stepsPerUnit) + 1.0;
                jumped = true;
            }
        } while (empty && i + jitter < stepCount);

        // Samples up to the farther block exit, or on to the run's least length, where the
        // grids are read again.
        minimumRun = jumped ? 0.0 : min(minimumRun + 16.0, LONGEST_MINIMUM_RUN);
        float last = i + max(floor(max(toRefExit, toFloatExit) * stepsPerUnit), minimumRun - 1.0);
        while (i <= last && i + jitter < stepCount && accumulated.a < OPAQUE) {
            float s = (i + jitter) * stepLength;
            vec4 medium = blendedSample(entry + s * direction,
                                        floatTextureEntry + s * floatTextureDirection,
                                        rayFloatColour);
            accumulated = composite(accumulated, medium, spacingsPerStep);
            i += 1.0;
        }
    }
    fragColor = accumulated;
}
