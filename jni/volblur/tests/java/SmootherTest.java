import com.quelvora.numerics.SmootherJNI;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Runs the smoothing library in this virtual machine: both kernel levels against each other
 * and against the Java reference below, bit for bit (Java float arithmetic is strict IEEE and
 * never fused); the documented small-kernel and byte behaviour; the argument checks; and
 * concurrent calls on disjoint rows and slices while another thread changes the level.
 * Argument: levels, edges, validation or threads. Exit status 0 when every check holds.
 */
public final class SmootherTest {
    private static int failures = 0;
    private static int checks = 0;
    private static int best;

    public static void main(String[] args) throws Exception {
        System.loadLibrary("volblur");
        best = SmootherJNI.setCapability(1);
        System.out.println("best level " + best);
        switch (args.length > 0 ? args[0] : "") {
            case "levels":
                levels();
                break;
            case "edges":
                edges();
                break;
            case "validation":
                validation();
                break;
            case "threads":
                threads();
                break;
            default:
                throw new IllegalArgumentException("unknown case group");
        }
        SmootherJNI.setCapability(1);
        System.out.println(checks + " checks, " + failures + " failures");
        if (failures > 0) {
            System.exit(1);
        }
    }

    private static void check(boolean ok, String what) {
        ++checks;
        if (!ok) {
            ++failures;
            if (failures <= 20) {
                System.err.println("FAILED: " + what);
            }
        }
    }

    static boolean same(float a, float b) {
        return Float.floatToIntBits(a) == Float.floatToIntBits(b);
    }

    // ---- reference ----

    static byte toByte(float v) {
        if (Float.isNaN(v)) {
            return 0;
        }
        if (v > 127f) {
            return 127;
        }
        if (v < -128f) {
            return -128;
        }
        return (byte) (int) v;
    }

    /** Correlation of a line with replicated edges, centre h, sums in tap order from 0. */
    static float[] line(float[] samples, float[] kernel, int h) {
        int n = samples.length;
        float[] out = new float[n];
        for (int i = 0; i < n; ++i) {
            float sum = 0f;
            for (int k = 0; k < kernel.length; ++k) {
                int j = Math.max(0, Math.min(n - 1, i + k - h));
                sum += samples[j] * kernel[k];
            }
            out[i] = sum;
        }
        return out;
    }

    static float[] row(float[] src, int r, int n) {
        return Arrays.copyOfRange(src, r * n, r * n + n);
    }

    static float[] row(byte[] src, int r, int n) {
        float[] f = new float[n];
        for (int i = 0; i < n; ++i) {
            f[i] = src[r * n + i];
        }
        return f;
    }

    static void refRows(float[] src, float[] dst, float[] kernel, int n, int stride, int start,
        int end, int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            float[] f = line(row(src, r, n), kernel, kernel.length / 2);
            for (int i = start; i < end; ++i) {
                dst[r + (i - start) * stride] = f[i];
            }
        }
    }

    static void refRows(byte[] src, byte[] dst, float[] kernel, int n, int stride, int start,
        int end, int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            float[] f = line(row(src, r, n), kernel, kernel.length / 2);
            for (int i = start; i < end; ++i) {
                dst[r + (i - start) * stride] = toByte(f[i]);
            }
        }
    }

    static void refXY(float[] slice, int w, int h, float[] kx, float[] ky) {
        float[] t = new float[w * h];
        refRows(slice, t, kx, w, h, 0, w, 0, h);
        refRows(t, slice, ky, h, w, 0, h, 0, w);
    }

    static void refXY(byte[] slice, int w, int h, float[] kx, float[] ky) {
        byte[] t = new byte[w * h];
        refRows(slice, t, kx, w, h, 0, w, 0, h);
        refRows(t, slice, ky, h, w, 0, h, 0, w);
    }

    static void refZ(
        float[][] s, float[] kernel, int width, int depth, int centre, int r0, int r1) {
        for (int e = r0 * width; e < r1 * width; ++e) {
            float[] col = new float[depth];
            for (int z = 0; z < depth; ++z) {
                col[z] = s[z][e];
            }
            float[] f = line(col, kernel, centre);
            for (int z = 0; z < depth; ++z) {
                s[z][e] = f[z];
            }
        }
    }

    static void refZ(byte[][] s, float[] kernel, int width, int depth, int centre, int r0, int r1) {
        for (int e = r0 * width; e < r1 * width; ++e) {
            float[] col = new float[depth];
            for (int z = 0; z < depth; ++z) {
                col[z] = s[z][e];
            }
            float[] f = line(col, kernel, centre);
            for (int z = 0; z < depth; ++z) {
                s[z][e] = toByte(f[z]);
            }
        }
    }

    // ---- case data ----

    static float[] kernel(int length, Random rng, int kind) {
        float[] k = new float[length];
        for (int i = 0; i < length; ++i) {
            k[i] = kind == 1 ? 3f * rng.nextFloat() : rng.nextFloat() * 2f - 0.5f;
        }
        if (kind == 2) {
            k[rng.nextInt(length)] = rng.nextBoolean() ? Float.POSITIVE_INFINITY : Float.NaN;
        }
        return k;
    }

    static float[] floats(int n, Random rng) {
        float[] v = new float[n];
        for (int i = 0; i < n; ++i) {
            v[i] = rng.nextFloat() * 200f - 100f;
        }
        return v;
    }

    static byte[] bytes(int n, Random rng) {
        byte[] v = new byte[n];
        rng.nextBytes(v);
        return v;
    }

    static float[][] copy(float[][] a) {
        float[][] c = new float[a.length][];
        for (int i = 0; i < a.length; ++i) {
            c[i] = a[i].clone();
        }
        return c;
    }

    static byte[][] copy(byte[][] a) {
        byte[][] c = new byte[a.length][];
        for (int i = 0; i < a.length; ++i) {
            c[i] = a[i].clone();
        }
        return c;
    }

    static boolean same(float[] a, float[] b) {
        if (a.length != b.length) {
            return false;
        }
        for (int i = 0; i < a.length; ++i) {
            if (!same(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }

    static boolean same(float[][] a, float[][] b) {
        for (int i = 0; i < a.length; ++i) {
            if (!same(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }

    static boolean same(byte[][] a, byte[][] b) { return Arrays.deepEquals(a, b); }

    // ---- levels ----

    static final int[] LINES = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 31, 33, 64};

    static void levels() {
        check(SmootherJNI.setCapability(0) == 0, "setCapability(0) gives 0");
        check(SmootherJNI.setCapability(5) == best, "setCapability(5)");
        check(SmootherJNI.setCapability(-1) == best, "setCapability(-1)");
        Random rng = new Random(5);
        // Row filter: every kernel length 1..31, every remainder, sub-ranges, strides.
        for (int length = 1; length <= 31; ++length) {
            for (int kind = 0; kind < 3; ++kind) {
                float[] k = kernel(length, rng, kind);
                for (int n : LINES) {
                    int rows = 1 + rng.nextInt(3);
                    int start = rng.nextInt(n + 1);
                    int end = start + rng.nextInt(n - start + 1);
                    if (rng.nextInt(3) == 0) {
                        start = 0;
                        end = n;
                    }
                    int stride = rows + rng.nextInt(3);
                    int dstLength = rows + Math.max(0, end - start - 1) * stride + 1;
                    float[] src = floats(rows * n, rng);
                    byte[] bsrc = bytes(rows * n, rng);
                    float[] want = new float[dstLength];
                    byte[] bwant = new byte[dstLength];
                    refRows(src, want, k, n, stride, start, end, 0, rows);
                    refRows(bsrc, bwant, k, n, stride, start, end, 0, rows);
                    for (int level = 0; level <= best; ++level) {
                        SmootherJNI.setCapability(level);
                        float[] dst = new float[dstLength];
                        byte[] bdst = new byte[dstLength];
                        SmootherJNI.applyKernelTransposeXYFloat(
                            src, dst, k, n, stride, start, end, 0, rows);
                        SmootherJNI.applyKernelTransposeXYByte(
                            bsrc, bdst, k, n, stride, start, end, 0, rows);
                        String at = "row filter L=" + length + " kind " + kind + " n=" + n + " ["
                            + start + "," + end + ") level " + level;
                        check(same(dst, want), at + " float");
                        check(Arrays.equals(bdst, bwant), at + " byte");
                    }
                }
            }
        }
        // XY smoothing over small and odd slices, both kernels of various lengths.
        int[][] dims = {{1, 1}, {1, 5}, {5, 1}, {3, 7}, {8, 8}, {16, 9}, {33, 17}, {130, 3},
            {300, 2}, {1, 140}, {257, 9}};
        int[] lengths = {1, 2, 3, 7, 8, 15, 31};
        for (int[] d : dims) {
            for (int lx : lengths) {
                int ly = lengths[rng.nextInt(lengths.length)];
                float[] kx = kernel(lx, rng, rng.nextInt(2));
                float[] ky = kernel(ly, rng, rng.nextInt(2));
                int depth = 3;
                float[][] vol = new float[depth][];
                byte[][] bvol = new byte[depth][];
                for (int s = 0; s < depth; ++s) {
                    vol[s] = floats(d[0] * d[1], rng);
                    bvol[s] = bytes(d[0] * d[1], rng);
                }
                float[][] want = copy(vol);
                byte[][] bwant = copy(bvol);
                for (int s = 1; s < depth; ++s) {
                    refXY(want[s], d[0], d[1], kx, ky);
                    refXY(bwant[s], d[0], d[1], kx, ky);
                }
                for (int level = 0; level <= best; ++level) {
                    SmootherJNI.setCapability(level);
                    float[][] v = copy(vol);
                    byte[][] b = copy(bvol);
                    SmootherJNI.jackConvolXYFloat(v, d.clone(), kx, ky, 1, depth);
                    SmootherJNI.jackConvolXYByte(b, d.clone(), kx, ky, 1, depth);
                    String at =
                        "XY " + d[0] + "x" + d[1] + " L=" + lx + "," + ly + " level " + level;
                    check(same(v, want), at + " float");
                    check(same(b, bwant), at + " byte");
                }
            }
        }
        // Z smoothing: depths, kernel lengths 1..31, every centre kind, row ranges.
        int[] depths = {1, 2, 3, 5, 8, 9, 17, 40};
        for (int length = 1; length <= 31; ++length) {
            for (int depth : depths) {
                // Row runs shorter and longer than the kernels' blocks of neighbouring elements.
                int width = rng.nextBoolean() ? 1 + rng.nextInt(5) : 40 + rng.nextInt(60);
                int rows = 1 + rng.nextInt(4);
                int r0 = rng.nextInt(rows);
                int r1 = r0 + 1 + rng.nextInt(rows - r0);
                int[] centres = {0, length / 2, length - 1, rng.nextInt(length)};
                float[] k = kernel(length, rng, rng.nextInt(3));
                float[][] vol = new float[depth][];
                byte[][] bvol = new byte[depth][];
                for (int s = 0; s < depth; ++s) {
                    vol[s] = floats(rows * width, rng);
                    bvol[s] = bytes(rows * width, rng);
                }
                for (int centre : centres) {
                    float[][] want = copy(vol);
                    byte[][] bwant = copy(bvol);
                    refZ(want, k, width, depth, centre, r0, r1);
                    refZ(bwant, k, width, depth, centre, r0, r1);
                    for (int level = 0; level <= best; ++level) {
                        SmootherJNI.setCapability(level);
                        float[][] v = copy(vol);
                        byte[][] b = copy(bvol);
                        SmootherJNI.jackConvolZFloat(v, k, width, depth, 99, centre, r0, r1);
                        SmootherJNI.jackConvolZByte(b, k, width, depth, -5, centre, r0, r1);
                        String at = "Z depth " + depth + " L=" + length + " centre " + centre
                            + " rows [" + r0 + "," + r1 + ") level " + level;
                        check(same(v, want), at + " float");
                        check(same(b, bwant), at + " byte");
                    }
                }
            }
        }
    }

    // ---- edges ----

    static void edges() {
        for (int level = 0; level <= best; ++level) {
            SmootherJNI.setCapability(level);
            String at = " at level " + level;
            float[] line = {5f, 1f, 7f, -2f, 3f};
            byte[] bline = {5, 1, 7, -2, 3};
            float[][] kernels = {{1f}, {0f, 1f, 0f}, {1f, 0f, 0f}, {0.25f, 0.5f}};
            float[][] wants = {line, line, {5f, 5f, 1f, 7f, -2f}, {3.75f, 1.75f, 3.75f, 0.75f, 1f}};
            for (int c = 0; c < kernels.length; ++c) {
                float[] dst = new float[5];
                SmootherJNI.applyKernelTransposeXYFloat(line, dst, kernels[c], 5, 1, 0, 5, 0, 1);
                check(Arrays.equals(dst, wants[c]),
                    "kernel " + Arrays.toString(kernels[c]) + at + ": " + Arrays.toString(dst));
                if (c < 3) {
                    byte[] bdst = new byte[5];
                    SmootherJNI.applyKernelTransposeXYByte(
                        bline, bdst, kernels[c], 5, 1, 0, 5, 0, 1);
                    for (int i = 0; i < 5; ++i) {
                        check(bdst[i] == (byte) wants[c][i], "byte kernel " + c + at);
                    }
                }
            }
            // start 2, end 5: outputs 2, 3, 4 of row r at r, r + stride, r + 2 * stride.
            float[] src = new float[12];
            for (int i = 0; i < 12; ++i) {
                src[i] = i;
            }
            float[] dst = new float[2 + 2 * 4];
            Arrays.fill(dst, -1f);
            SmootherJNI.applyKernelTransposeXYFloat(src, dst, new float[] {1f}, 6, 4, 2, 5, 0, 2);
            float[] want = {2f, 8f, -1f, -1f, 3f, 9f, -1f, -1f, 4f, 10f};
            check(Arrays.equals(dst, want),
                "start 2 end 5 transposed" + at + ": " + Arrays.toString(dst));
            // Byte conversion: 200 -> 127, -200 -> -128, 2.7 -> 2, -2.7 -> -2, NaN -> 0.
            byte[] b = {100, -100, 27, -27, 0};
            byte[] out = new byte[5];
            SmootherJNI.applyKernelTransposeXYByte(b, out, new float[] {2f}, 5, 1, 0, 2, 0, 1);
            check(out[0] == 127 && out[1] == -128, "byte saturation" + at);
            SmootherJNI.applyKernelTransposeXYByte(b, out, new float[] {0.1f}, 5, 1, 2, 4, 0, 1);
            check(
                out[0] == 2 && out[1] == -2, "byte truncation" + at + ": " + out[0] + " " + out[1]);
            SmootherJNI.applyKernelTransposeXYByte(
                b, out, new float[] {Float.POSITIVE_INFINITY}, 5, 1, 4, 5, 0, 1);
            check(out[0] == 0, "NaN result becomes 0" + at);
            // Byte XY clamps the X pass: 100 + 100 -> 127, then 0.5 * 127 + 0.5 * 127 -> 127.
            byte[][] bs = {{100, 100, 100, 100}};
            float[][] fs = {{100f, 100f, 100f, 100f}};
            float[] ones = {1f, 1f};
            float[] half = {0.5f, 0.5f};
            SmootherJNI.jackConvolXYByte(bs, new int[] {2, 2}, ones, half, 0, 1);
            SmootherJNI.jackConvolXYFloat(fs, new int[] {2, 2}, ones, half, 0, 1);
            check(bs[0][3] == 127 && fs[0][3] == 200f, "byte XY clamps between passes" + at);
            // Z with centre L / 2 smooths as the row filter along x.
            float[] k = {0.2f, -0.7f, 1.3f, 0.4f, 0.05f, 0.9f};
            int depth = 9;
            float[][] vol = new float[depth][2];
            float[] lines = new float[2 * depth];
            Random rng = new Random(level);
            for (int z = 0; z < depth; ++z) {
                for (int e = 0; e < 2; ++e) {
                    vol[z][e] = rng.nextFloat();
                    lines[e * depth + z] = vol[z][e];
                }
            }
            float[] filtered = new float[2 * depth];
            SmootherJNI.applyKernelTransposeXYFloat(lines, filtered, k, depth, 2, 0, depth, 0, 2);
            SmootherJNI.jackConvolZFloat(vol, k, 2, depth, 0, k.length / 2, 0, 1);
            boolean equal = true;
            for (int z = 0; z < depth; ++z) {
                for (int e = 0; e < 2; ++e) {
                    equal &= same(vol[z][e], filtered[e + 2 * z]);
                }
            }
            check(equal, "Z with centre L/2 equals the row filter" + at);
            // Empty ranges write nothing.
            float[][] untouched = {{1f, 2f}, {3f, 4f}};
            SmootherJNI.jackConvolXYFloat(untouched, new int[] {2, 1}, k, k, 1, 1);
            SmootherJNI.jackConvolZFloat(untouched, k, 2, 2, 0, 0, 1, 1);
            SmootherJNI.jackConvolZFloat(untouched, k, 0, 2, 0, 0, 0, 1);
            float[] d2 = {9f, 9f};
            SmootherJNI.applyKernelTransposeXYFloat(untouched[0], d2, k, 2, 1, 1, 1, 0, 1);
            SmootherJNI.applyKernelTransposeXYFloat(untouched[0], d2, k, 2, 1, 0, 2, 1, 1);
            check(untouched[0][0] == 1f && untouched[1][1] == 4f && d2[0] == 9f && d2[1] == 9f,
                "empty ranges write nothing" + at);
        }
    }

    // ---- validation ----

    interface Call {
        void run();
    }

    static void expect(Class<? extends Throwable> type, String what, Call call) {
        try {
            call.run();
            check(false, what + ": no exception, expected " + type.getSimpleName());
        } catch (Throwable t) {
            check(type.isInstance(t), what + ": " + t + ", expected " + type.getSimpleName());
        }
    }

    static void validation() {
        final Class<IllegalArgumentException> iae = IllegalArgumentException.class;
        final Class<ArrayIndexOutOfBoundsException> oob = ArrayIndexOutOfBoundsException.class;
        final float[] k3 = {0.25f, 0.5f, 0.25f};
        final float[] none = {};
        final float[] src = new float[12];
        final byte[] bsrc = new byte[12];
        final float[] dst = new float[12];
        final byte[] bdst = new byte[12];
        final float[] fshort = new float[11];
        final byte[] bshort = new byte[11];
        Arrays.fill(dst, 42f);
        Arrays.fill(bdst, (byte) 42);
        Arrays.fill(fshort, 42f);
        Arrays.fill(bshort, (byte) 42);

        // Row filter: 3 rows of 4, transposed into stride 3 (highest index 2 + 3 * 3 = 11).
        expect(iae, "null src",
            () -> SmootherJNI.applyKernelTransposeXYFloat(null, dst, k3, 4, 3, 0, 4, 0, 3));
        expect(iae, "null dst",
            () -> SmootherJNI.applyKernelTransposeXYByte(bsrc, null, k3, 4, 3, 0, 4, 0, 3));
        expect(iae, "null kernel",
            () -> SmootherJNI.applyKernelTransposeXYFloat(src, dst, null, 4, 3, 0, 4, 0, 3));
        expect(iae, "empty kernel",
            () -> SmootherJNI.applyKernelTransposeXYFloat(src, dst, none, 4, 3, 0, 4, 0, 3));
        expect(iae, "rowLength 0",
            () -> SmootherJNI.applyKernelTransposeXYFloat(src, dst, k3, 0, 3, 0, 0, 0, 3));
        expect(iae, "start below 0",
            () -> SmootherJNI.applyKernelTransposeXYFloat(src, dst, k3, 4, 3, -1, 4, 0, 3));
        expect(iae, "start after end",
            () -> SmootherJNI.applyKernelTransposeXYFloat(src, dst, k3, 4, 3, 3, 2, 0, 3));
        expect(iae, "end beyond rowLength",
            () -> SmootherJNI.applyKernelTransposeXYFloat(src, dst, k3, 4, 3, 0, 5, 0, 3));
        expect(oob, "rowStart below 0",
            () -> SmootherJNI.applyKernelTransposeXYFloat(src, dst, k3, 4, 3, 0, 4, -1, 3));
        expect(oob, "rows beyond src",
            () -> SmootherJNI.applyKernelTransposeXYFloat(src, dst, k3, 4, 3, 0, 4, 0, 4));
        expect(oob, "dst too short",
            () -> SmootherJNI.applyKernelTransposeXYFloat(src, dst, k3, 4, 4, 0, 4, 0, 3));
        expect(oob, "byte dst one element short",
            () -> SmootherJNI.applyKernelTransposeXYByte(bsrc, bshort, k3, 4, 3, 0, 4, 0, 3));
        expect(oob, "float dst one element short",
            () -> SmootherJNI.applyKernelTransposeXYFloat(src, fshort, k3, 4, 3, 0, 4, 0, 3));
        expect(oob, "negative stride below dst",
            () -> SmootherJNI.applyKernelTransposeXYByte(bsrc, bdst, k3, 4, -3, 0, 4, 0, 3));
        expect(oob, "stride overflowing int",
            ()
                -> SmootherJNI.applyKernelTransposeXYFloat(
                    src, dst, k3, 4, Integer.MAX_VALUE, 0, 4, 0, 3));
        expect(oob, "rowEnd * rowLength overflowing int",
            ()
                -> SmootherJNI.applyKernelTransposeXYFloat(
                    src, dst, k3, 4, 3, 0, 4, 0, Integer.MAX_VALUE));

        // XY: dims 2 x 2 over 3 slices of 4.
        final float[][] vol = new float[3][4];
        final byte[][] bvol = new byte[3][4];
        for (float[] s : vol) {
            Arrays.fill(s, 42f);
        }
        final int[] dims = {2, 2};
        expect(
            iae, "XY null slices", () -> SmootherJNI.jackConvolXYFloat(null, dims, k3, k3, 0, 3));
        expect(iae, "XY null dims", () -> SmootherJNI.jackConvolXYFloat(vol, null, k3, k3, 0, 3));
        expect(oob, "XY dims too short",
            () -> SmootherJNI.jackConvolXYFloat(vol, new int[] {2}, k3, k3, 0, 3));
        expect(iae, "XY zero width",
            () -> SmootherJNI.jackConvolXYByte(bvol, new int[] {0, 2}, k3, k3, 0, 3));
        expect(iae, "XY negative height",
            () -> SmootherJNI.jackConvolXYFloat(vol, new int[] {2, -2}, k3, k3, 0, 3));
        expect(
            iae, "XY null kernelX", () -> SmootherJNI.jackConvolXYFloat(vol, dims, null, k3, 0, 3));
        expect(iae, "XY empty kernelY",
            () -> SmootherJNI.jackConvolXYFloat(vol, dims, k3, none, 0, 3));
        expect(oob, "XY firstSlice below 0",
            () -> SmootherJNI.jackConvolXYFloat(vol, dims, k3, k3, -1, 3));
        expect(oob, "XY endSlice beyond slices",
            () -> SmootherJNI.jackConvolXYFloat(vol, dims, k3, k3, 0, 4));
        expect(iae, "XY null slice",
            ()
                -> SmootherJNI.jackConvolXYFloat(
                    new float[][] {new float[4], null}, dims, k3, k3, 0, 2));
        expect(oob, "XY slice too short",
            () -> SmootherJNI.jackConvolXYFloat(vol, new int[] {2, 3}, k3, k3, 0, 3));
        expect(oob, "XY one slice too short",
            ()
                -> SmootherJNI.jackConvolXYByte(
                    new byte[][] {new byte[4], new byte[3]}, dims, k3, k3, 0, 2));
        expect(oob, "XY width * height beyond int",
            () -> SmootherJNI.jackConvolXYFloat(vol, new int[] {65536, 65536}, k3, k3, 0, 3));

        // Z: 3 slices of 2 rows of 2.
        expect(
            iae, "Z null slices", () -> SmootherJNI.jackConvolZFloat(null, k3, 2, 3, 0, 1, 0, 2));
        expect(
            iae, "Z null kernel", () -> SmootherJNI.jackConvolZFloat(vol, null, 2, 3, 0, 1, 0, 2));
        expect(
            iae, "Z empty kernel", () -> SmootherJNI.jackConvolZByte(bvol, none, 2, 3, 0, 0, 0, 2));
        expect(iae, "Z centre below 0",
            () -> SmootherJNI.jackConvolZFloat(vol, k3, 2, 3, 0, -1, 0, 2));
        expect(iae, "Z centre beyond kernel",
            () -> SmootherJNI.jackConvolZFloat(vol, k3, 2, 3, 0, 3, 0, 2));
        expect(iae, "Z negative width",
            () -> SmootherJNI.jackConvolZFloat(vol, k3, -2, 3, 0, 1, 0, 2));
        expect(iae, "Z depth 0", () -> SmootherJNI.jackConvolZFloat(vol, k3, 2, 0, 0, 1, 0, 2));
        expect(oob, "Z depth beyond slices",
            () -> SmootherJNI.jackConvolZFloat(vol, k3, 2, 4, 0, 1, 0, 2));
        expect(iae, "Z null slice",
            ()
                -> SmootherJNI.jackConvolZFloat(
                    new float[][] {new float[4], null, new float[4]}, k3, 2, 3, 0, 1, 0, 2));
        expect(oob, "Z rowStart below 0",
            () -> SmootherJNI.jackConvolZFloat(vol, k3, 2, 3, 0, 1, -1, 2));
        expect(oob, "Z rows beyond slices",
            () -> SmootherJNI.jackConvolZFloat(vol, k3, 2, 3, 0, 1, 0, 3));
        expect(oob, "Z one slice too short",
            ()
                -> SmootherJNI.jackConvolZByte(
                    new byte[][] {new byte[4], new byte[3], new byte[4]}, k3, 2, 3, 0, 1, 0, 2));
        expect(oob, "Z rowEnd * width beyond int",
            () -> SmootherJNI.jackConvolZFloat(vol, k3, 65536, 3, 0, 1, 0, 65536));

        boolean untouched = true;
        for (float v : dst) {
            untouched &= v == 42f;
        }
        for (byte v : bdst) {
            untouched &= v == 42;
        }
        for (float v : fshort) {
            untouched &= v == 42f;
        }
        for (byte v : bshort) {
            untouched &= v == 42;
        }
        for (float[] s : vol) {
            for (float v : s) {
                untouched &= v == 42f;
            }
        }
        check(untouched, "refused calls write nothing");
        // The library stays usable after refused calls.
        SmootherJNI.jackConvolZFloat(vol, k3, 2, 3, 0, 1, 0, 2);
        SmootherJNI.applyKernelTransposeXYFloat(src, dst, k3, 4, 3, 0, 4, 0, 3);
        check(vol[1][3] == 42f && dst[11] == 0f, "valid calls after refused ones work");
    }

    // ---- threads ----

    static void threads() throws Exception {
        final int width = 37, rows = 24, depth = 19;
        final int workers = 4, rounds = 30;
        Random rng = new Random(13);
        final float[] kz = kernel(7, rng, 0);
        final float[] kx = kernel(5, rng, 0);
        final float[] ky = kernel(9, rng, 0);
        final float[][] original = new float[depth][];
        final byte[][] boriginal = new byte[depth][];
        for (int s = 0; s < depth; ++s) {
            original[s] = floats(width * rows, rng);
            boriginal[s] = bytes(width * rows, rng);
        }
        final float[][] wantZ = copy(original);
        final byte[][] bwantZ = copy(boriginal);
        refZ(wantZ, kz, width, depth, 3, 0, rows);
        refZ(bwantZ, kz, width, depth, 3, 0, rows);
        final float[][] wantXY = copy(original);
        final byte[][] bwantXY = copy(boriginal);
        for (int s = 0; s < depth; ++s) {
            refXY(wantXY[s], width, rows, kx, ky);
            refXY(bwantXY[s], width, rows, kx, ky);
        }
        final AtomicInteger mismatches = new AtomicInteger();
        final CountDownLatch done = new CountDownLatch(workers);
        final CountDownLatch[] phase = new CountDownLatch[2 * rounds];
        for (int i = 0; i < phase.length; ++i) {
            phase[i] = new CountDownLatch(workers);
        }
        final float[][] vol = copy(original);
        final byte[][] bvol = copy(boriginal);
        List<Thread> threads = new ArrayList<>();
        for (int w = 0; w < workers; ++w) {
            final int r0 = w * rows / workers, r1 = (w + 1) * rows / workers;
            final int s0 = w * depth / workers, s1 = (w + 1) * depth / workers;
            threads.add(new Thread(() -> {
                try {
                    for (int round = 0; round < rounds; ++round) {
                        // Each round: restore own rows, Z on own rows; then (after every worker
                        // has finished Z) restore own slices and XY-smooth them.
                        for (int s = 0; s < depth; ++s) {
                            System.arraycopy(
                                original[s], r0 * width, vol[s], r0 * width, (r1 - r0) * width);
                            System.arraycopy(
                                boriginal[s], r0 * width, bvol[s], r0 * width, (r1 - r0) * width);
                        }
                        SmootherJNI.jackConvolZFloat(vol, kz, width, depth, 0, 3, r0, r1);
                        SmootherJNI.jackConvolZByte(bvol, kz, width, depth, 0, 3, r0, r1);
                        for (int s = 0; s < depth; ++s) {
                            for (int e = r0 * width; e < r1 * width; ++e) {
                                if (!same(vol[s][e], wantZ[s][e]) || bvol[s][e] != bwantZ[s][e]) {
                                    mismatches.incrementAndGet();
                                }
                            }
                        }
                        phase[2 * round].countDown();
                        if (!phase[2 * round].await(120, TimeUnit.SECONDS)) {
                            mismatches.incrementAndGet();
                        }
                        for (int s = s0; s < s1; ++s) {
                            System.arraycopy(original[s], 0, vol[s], 0, original[s].length);
                            System.arraycopy(boriginal[s], 0, bvol[s], 0, boriginal[s].length);
                        }
                        SmootherJNI.jackConvolXYFloat(vol, new int[] {width, rows}, kx, ky, s0, s1);
                        SmootherJNI.jackConvolXYByte(bvol, new int[] {width, rows}, kx, ky, s0, s1);
                        for (int s = s0; s < s1; ++s) {
                            if (!same(vol[s], wantXY[s]) || !Arrays.equals(bvol[s], bwantXY[s])) {
                                mismatches.incrementAndGet();
                            }
                        }
                        phase[2 * round + 1].countDown();
                        if (!phase[2 * round + 1].await(120, TimeUnit.SECONDS)) {
                            mismatches.incrementAndGet();
                        }
                    }
                } catch (InterruptedException e) {
                    mismatches.incrementAndGet();
                } finally {
                    done.countDown();
                }
            }));
        }
        final AtomicInteger toggles = new AtomicInteger();
        Thread toggler = new Thread(() -> {
            while (done.getCount() > 0) {
                SmootherJNI.setCapability(toggles.getAndIncrement() % 2);
            }
        });
        toggler.start();
        for (Thread t : threads) {
            t.start();
        }
        check(done.await(240, TimeUnit.SECONDS), "workers finish");
        toggler.join(60000);
        for (Thread t : threads) {
            t.join(60000);
        }
        System.out.println(toggles.get() + " level changes during the run");
        check(mismatches.get() == 0, mismatches.get() + " mismatches against the reference");
    }
}
