package com.quelvora.numerics;

/**
 * Separable smoothing of float and 8-bit volumes in native code (library "volblur"). Edges
 * replicate the first and last sample of each line; kernels are correlated in their stored
 * order, tap k weighing the sample at offset k - centre. Byte results are clamped to
 * [-128, 127] and truncated toward zero.
 */
public final class SmootherJNI {
    private SmootherJNI() {}

    /**
     * Filters positions [start, end) of rows [rowStart, rowEnd) of src (row r at r * rowLength,
     * centre kernel.length / 2) and writes position i of row r to
     * dst[r + (i - start) * dstStride].
     */
    public static native void applyKernelTransposeXYFloat(float[] src, float[] dst, float[] kernel,
        int rowLength, int dstStride, int start, int end, int rowStart, int rowEnd);

    public static native void applyKernelTransposeXYByte(byte[] src, byte[] dst, float[] kernel,
        int rowLength, int dstStride, int start, int end, int rowStart, int rowEnd);

    /** Smooths slices [firstSlice, endSlice) in x, then y, in place; dims holds width, height. */
    public static native void jackConvolXYFloat(float[][] slices, int[] dims, float[] kernelX,
        float[] kernelY, int firstSlice, int endSlice);

    public static native void jackConvolXYByte(byte[][] slices, int[] dims, float[] kernelX,
        float[] kernelY, int firstSlice, int endSlice);

    /**
     * Smooths along z through the first depth slices, in place, for the elements of rows
     * [rowStart, rowEnd) of the given width; the fifth argument is not used.
     */
    public static native void jackConvolZFloat(float[][] slices, float[] kernel, int width,
        int depth, int ignored, int centre, int rowStart, int rowEnd);

    public static native void jackConvolZByte(byte[][] slices, float[] kernel, int width, int depth,
        int ignored, int centre, int rowStart, int rowEnd);

    /**
     * Asks for kernel level 0 (SSE) or, for any other value, 1 (AVX) and returns the level in
     * force, 1 only where the processor and operating system support AVX.
     */
    public static native int setCapability(int level);
}
