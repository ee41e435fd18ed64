package com.quelvora.numerics;

/**
 * Trilinear interpolation of float and 16-bit volumes in native code (library "volsample").
 * The volume is an array of nz slices of nx * ny samples, (x, y) at x + nx * y; coordinates
 * are in voxel units and clamped to the volume. Each call evaluates rows * n points, row k of
 * x, y and z into row k of result.
 */
public final class Volsample {
    private Volsample() {}

    public static native void interpolate(float[][] volume, int[] dims, float[][] x, float[][] y,
        float[][] z, float[][] result, int rows, int n);

    public static native void interpolate(short[][] volume, int[] dims, float[][] x, float[][] y,
        float[][] z, float[][] result, int rows, int n);

    /**
     * Asks for kernel level 0 (scalar), 1 (SSE4.1) or 2 (AVX2; also any negative value) and
     * returns the level in force, which never exceeds the request or the processor.
     */
    public static native int setCapability(int level);
}
