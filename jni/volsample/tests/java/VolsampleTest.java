import com.quelvora.numerics.Volsample;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Runs the interpolation library in this virtual machine: every kernel level against every
 * other and against the Java reference below, bit for bit (Java float arithmetic is strict
 * IEEE and never fused); the edge behaviour; the argument checks; and concurrent calls on
 * disjoint rows while another thread changes the level. Argument: levels, edges, validation
 * or threads. Exit status 0 when every check holds.
 */
public final class VolsampleTest {
    private static int failures = 0;
    private static int checks = 0;
    private static int best;

    public static void main(String[] args) throws Exception {
        System.loadLibrary("volsample");
        best = Volsample.setCapability(-1);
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
        Volsample.setCapability(-1);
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

    // ---- reference ----

    interface Volume {
        float sample(int x, int y, int z);
    }

    static Volume of(float[][] v, int nx) { return (x, y, z) -> v[z][x + nx * y]; }

    static Volume of(short[][] v, int nx) { return (x, y, z) -> (float) v[z][x + nx * y]; }

    static float lerp(float a, float b, float t) { return (b - a) * t + a; }

    static float reference(Volume vol, int[] dims, float x, float y, float z) {
        float[] c = {x, y, z};
        int[] lo = new int[3];
        int[] hi = new int[3];
        float[] t = new float[3];
        for (int a = 0; a < 3; ++a) {
            float v = Float.isNaN(c[a]) ? 0f : c[a];
            v = Math.max(0f, Math.min(v, (float) (dims[a] - 1)));
            if (dims[a] == 1) {
                t[a] = v;
            } else {
                lo[a] = Math.min((int) Math.floor(v), dims[a] - 2);
                hi[a] = lo[a] + 1;
                t[a] = v - (float) lo[a];
            }
        }
        float p00 = lerp(vol.sample(lo[0], lo[1], lo[2]), vol.sample(hi[0], lo[1], lo[2]), t[0]);
        float p10 = lerp(vol.sample(lo[0], hi[1], lo[2]), vol.sample(hi[0], hi[1], lo[2]), t[0]);
        float p01 = lerp(vol.sample(lo[0], lo[1], hi[2]), vol.sample(hi[0], lo[1], hi[2]), t[0]);
        float p11 = lerp(vol.sample(lo[0], hi[1], hi[2]), vol.sample(hi[0], hi[1], hi[2]), t[0]);
        return lerp(lerp(p00, p10, t[1]), lerp(p01, p11, t[1]), t[2]);
    }

    // ---- case data ----

    static final float NAN = Float.NaN;
    static final float INF = Float.POSITIVE_INFINITY;

    static float[][] coordinates(int d, int rows, int n, Random rng) {
        float top = d - 1;
        float[] special = {0f, -0f, top, Math.nextDown(top), top + 0.25f, -0.75f, NAN, INF, -INF,
            1e-30f, top * 0.5f, 1e30f, -1e30f};
        float[][] c = new float[rows][n];
        for (float[] row : c) {
            for (int i = 0; i < n; ++i) {
                int pick = rng.nextInt(26);
                row[i] = pick < special.length ? special[pick]
                    : pick < 17                ? rng.nextInt(d)
                                               : -1.5f + rng.nextFloat() * (d + 2f);
            }
        }
        return c;
    }

    static float[][] floatVolume(int[] dims, Random rng, boolean nonFinite) {
        float[][] v = new float[dims[2]][dims[0] * dims[1]];
        for (float[] s : v) {
            for (int i = 0; i < s.length; ++i) {
                s[i] = rng.nextFloat() * 2000f - 1000f;
                if (nonFinite && rng.nextInt(5) == 0) {
                    s[i] = rng.nextBoolean() ? INF : -INF;
                }
            }
        }
        return v;
    }

    static short[][] shortVolume(int[] dims, Random rng) {
        short[][] v = new short[dims[2]][dims[0] * dims[1]];
        for (short[] s : v) {
            for (int i = 0; i < s.length; ++i) {
                int pick = rng.nextInt(8);
                s[i] = pick == 0 ? Short.MIN_VALUE
                    : pick == 1  ? Short.MAX_VALUE
                                 : (short) rng.nextInt(65536);
            }
        }
        return v;
    }

    static float[][] filled(int rows, int n, float value) {
        float[][] r = new float[rows][n];
        for (float[] row : r) {
            java.util.Arrays.fill(row, value);
        }
        return r;
    }

    static boolean same(float a, float b) {
        return Float.floatToIntBits(a) == Float.floatToIntBits(b);
    }

    // ---- levels: every level against every other and the reference ----

    static final int[][] DIMS = {{1, 1, 1}, {2, 2, 2}, {3, 2, 5}, {1, 4, 3}, {5, 1, 1}, {4, 3, 1},
        {2, 7, 2}, {7, 6, 5}, {33, 17, 4}};
    static final int[] COUNTS = {
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 23, 31, 64, 67};

    static void levels() {
        check(Volsample.setCapability(0) == 0, "setCapability(0) gives 0");
        check(Volsample.setCapability(1) == Math.min(1, best), "setCapability(1)");
        check(Volsample.setCapability(2) == best, "setCapability(2)");
        check(Volsample.setCapability(3) == best, "setCapability(3) counts as 2");
        check(Volsample.setCapability(-7) == best, "setCapability(-7) counts as 2");
        Random rng = new Random(7);
        for (int[] dims : DIMS) {
            for (int type = 0; type < 2; ++type) {
                for (boolean nonFinite : new boolean[] {false, true}) {
                    if (type == 1 && nonFinite) {
                        continue;
                    }
                    float[][] fv = floatVolume(dims, rng, nonFinite);
                    short[][] sv = shortVolume(dims, rng);
                    Volume vol = type == 0 ? of(fv, dims[0]) : of(sv, dims[0]);
                    for (int n : COUNTS) {
                        int rows = 1 + rng.nextInt(3);
                        float[][] x = coordinates(dims[0], rows, n, rng);
                        float[][] y = coordinates(dims[1], rows, n, rng);
                        float[][] z = coordinates(dims[2], rows, n, rng);
                        float[][][] byLevel = new float[best + 1][][];
                        for (int level = 0; level <= best; ++level) {
                            check(Volsample.setCapability(level) == level, "level " + level);
                            byLevel[level] = filled(rows, n, -999f);
                            if (type == 0) {
                                Volsample.interpolate(
                                    fv, dims.clone(), x, y, z, byLevel[level], rows, n);
                            } else {
                                Volsample.interpolate(
                                    sv, dims.clone(), x, y, z, byLevel[level], rows, n);
                            }
                        }
                        String where = (type == 0 ? "float " : "short ") + dims[0] + "x" + dims[1]
                            + "x" + dims[2] + " n=" + n;
                        for (int r = 0; r < rows; ++r) {
                            for (int i = 0; i < n; ++i) {
                                float want = reference(vol, dims, x[r][i], y[r][i], z[r][i]);
                                for (int a = 0; a <= best; ++a) {
                                    check(same(byLevel[a][r][i], want),
                                        where + " level " + a + " point " + i + " (" + x[r][i]
                                            + ", " + y[r][i] + ", " + z[r][i]
                                            + "): " + byLevel[a][r][i] + " vs " + want);
                                    for (int b = a + 1; b <= best; ++b) {
                                        check(same(byLevel[a][r][i], byLevel[b][r][i]),
                                            where + " levels " + a + " and " + b);
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- edges ----

    static void edges() {
        for (int level = 0; level <= best; ++level) {
            Volsample.setCapability(level);
            String at = " at level " + level;

            float[][] single = {{3.25f}};
            float[][] c = {{0f, -5f, 9f, NAN, INF, -INF, 0.5f, 2f, 1f}};
            float[][] out = filled(1, 9, 0f);
            Volsample.interpolate(single, new int[] {1, 1, 1}, c, c, c, out, 1, 9);
            for (float v : out[0]) {
                check(v == 3.25f, "1x1x1 volume returns its sample" + at);
            }

            // Two samples along x, two along y and z with equal values: a line a..b.
            float[][] vol = {{10f, 20f, 10f, 20f}, {10f, 20f, 10f, 20f}};
            int[] dims = {2, 2, 2};
            float[][] x = {{-3f, 0f, 1f, 4f, NAN, -INF, INF, 0.5f, 1f}};
            float[][] zero = filled(1, 9, 0f);
            out = filled(1, 9, 0f);
            Volsample.interpolate(vol, dims, x, zero, zero, out, 1, 9);
            float[] want = {10f, 10f, 20f, 20f, 10f, 10f, 20f, 15f, (20f - 10f) * 1f + 10f};
            for (int i = 0; i < 9; ++i) {
                check(same(out[0][i], want[i]), "edge x " + x[0][i] + at + ": " + out[0][i]);
            }

            short[][] ext = {{Short.MIN_VALUE, Short.MAX_VALUE, Short.MIN_VALUE, Short.MAX_VALUE},
                {Short.MIN_VALUE, Short.MAX_VALUE, Short.MIN_VALUE, Short.MAX_VALUE}};
            float[][] half = filled(1, 9, 0.5f);
            out = filled(1, 9, 0f);
            Volsample.interpolate(ext, dims, half, zero, zero, out, 1, 9);
            for (float v : out[0]) {
                check(v == -0.5f, "16-bit extremes convert exactly" + at + ": " + v);
            }

            float[][] untouched = filled(2, 4, 7f);
            float[][] c4 = filled(2, 4, 0.5f);
            Volsample.interpolate(vol, dims, c4, c4, c4, untouched, 0, 4);
            Volsample.interpolate(vol, dims, c4, c4, c4, untouched, -3, 4);
            Volsample.interpolate(vol, dims, c4, c4, c4, untouched, 2, 0);
            Volsample.interpolate(vol, dims, c4, c4, c4, untouched, 2, -5);
            for (float[] row : untouched) {
                for (float v : row) {
                    check(v == 7f, "rows <= 0 or n <= 0 write nothing" + at);
                }
            }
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
        final int[] dims = {3, 2, 2};
        final float[][] vol = new float[2][6];
        final short[][] svol = new short[2][6];
        final float[][] c = filled(2, 5, 0.5f);
        final float[][] out = filled(2, 5, 42f);

        expect(iae, "null volume",
            () -> Volsample.interpolate((float[][]) null, dims, c, c, c, out, 2, 5));
        expect(iae, "null dims", () -> Volsample.interpolate(vol, null, c, c, c, out, 2, 5));
        expect(iae, "null x", () -> Volsample.interpolate(vol, dims, null, c, c, out, 2, 5));
        expect(iae, "null y", () -> Volsample.interpolate(vol, dims, c, null, c, out, 2, 5));
        expect(iae, "null z", () -> Volsample.interpolate(vol, dims, c, c, null, out, 2, 5));
        expect(iae, "null result", () -> Volsample.interpolate(vol, dims, c, c, c, null, 2, 5));
        expect(iae, "null slice",
            ()
                -> Volsample.interpolate(
                    new float[][] {new float[6], null}, dims, c, c, c, out, 2, 5));
        expect(iae, "null short slice",
            ()
                -> Volsample.interpolate(
                    new short[][] {null, new short[6]}, dims, c, c, c, out, 2, 5));
        expect(iae, "null coordinate row",
            ()
                -> Volsample.interpolate(
                    vol, dims, new float[][] {new float[5], null}, c, c, out, 2, 5));
        expect(iae, "null result row",
            ()
                -> Volsample.interpolate(
                    vol, dims, c, c, c, new float[][] {null, new float[5]}, 2, 5));
        expect(oob, "dims too short",
            () -> Volsample.interpolate(vol, new int[] {3, 2}, c, c, c, out, 2, 5));
        expect(iae, "zero dimension",
            () -> Volsample.interpolate(vol, new int[] {3, 0, 2}, c, c, c, out, 2, 5));
        expect(iae, "negative dimension",
            () -> Volsample.interpolate(vol, new int[] {-3, 2, 2}, c, c, c, out, 2, 5));
        expect(oob, "fewer slices than nz",
            () -> Volsample.interpolate(vol, new int[] {3, 2, 3}, c, c, c, out, 2, 5));
        expect(oob, "slice shorter than nx * ny",
            () -> Volsample.interpolate(vol, new int[] {4, 2, 2}, c, c, c, out, 2, 5));
        expect(oob, "short slice shorter than nx * ny",
            () -> Volsample.interpolate(svol, new int[] {3, 3, 2}, c, c, c, out, 2, 5));
        expect(oob, "nx * ny beyond any array",
            () -> Volsample.interpolate(vol, new int[] {65536, 65536, 2}, c, c, c, out, 2, 5));
        expect(oob, "fewer x rows than rows",
            () -> Volsample.interpolate(vol, dims, c, c, c, out, 3, 5));
        expect(oob, "fewer result rows than rows",
            () -> Volsample.interpolate(vol, dims, c, c, c, filled(1, 5, 0f), 2, 5));
        expect(oob, "coordinate row shorter than n",
            () -> Volsample.interpolate(vol, dims, c, c, c, out, 2, 6));
        expect(oob, "z row shorter than n",
            ()
                -> Volsample.interpolate(
                    vol, dims, c, c, new float[][] {new float[5], new float[4]}, out, 2, 5));
        expect(oob, "result row shorter than n",
            ()
                -> Volsample.interpolate(
                    vol, dims, c, c, c, new float[][] {new float[5], new float[4]}, 2, 5));
        for (float[] row : out) {
            for (float v : row) {
                check(v == 42f, "a refused call writes nothing");
            }
        }
        // The library stays usable after refused calls.
        Volsample.interpolate(vol, dims, c, c, c, out, 2, 5);
        check(out[1][4] == 0f, "a valid call after refused ones works");
    }

    // ---- threads: disjoint rows while the level changes ----

    static void threads() throws Exception {
        final int[] dims = {40, 30, 20};
        final int rows = 48;
        final int n = 1001;
        final int workers = 4;
        final int rounds = 40;
        Random rng = new Random(11);
        final float[][] fv = floatVolume(dims, rng, false);
        final short[][] sv = shortVolume(dims, rng);
        final float[][] x = coordinates(dims[0], rows, n, rng);
        final float[][] y = coordinates(dims[1], rows, n, rng);
        final float[][] z = coordinates(dims[2], rows, n, rng);
        final float[][] wantF = new float[rows][n];
        final float[][] wantS = new float[rows][n];
        for (int r = 0; r < rows; ++r) {
            for (int i = 0; i < n; ++i) {
                wantF[r][i] = reference(of(fv, dims[0]), dims, x[r][i], y[r][i], z[r][i]);
                wantS[r][i] = reference(of(sv, dims[0]), dims, x[r][i], y[r][i], z[r][i]);
            }
        }
        final float[][] result = new float[rows][n];
        final AtomicInteger mismatches = new AtomicInteger();
        final CountDownLatch done = new CountDownLatch(workers);
        List<Thread> threads = new ArrayList<>();
        for (int w = 0; w < workers; ++w) {
            final int first = w * rows / workers;
            final int count = (w + 1) * rows / workers - first;
            threads.add(new Thread(() -> {
                try {
                    float[][] xs = new float[count][], ys = new float[count][],
                              zs = new float[count][], out = new float[count][];
                    for (int k = 0; k < count; ++k) {
                        xs[k] = x[first + k];
                        ys[k] = y[first + k];
                        zs[k] = z[first + k];
                        out[k] = result[first + k];
                    }
                    for (int round = 0; round < rounds; ++round) {
                        boolean isShort = round % 2 == 1;
                        for (float[] row : out) {
                            java.util.Arrays.fill(row, -1f);
                        }
                        if (isShort) {
                            Volsample.interpolate(sv, dims, xs, ys, zs, out, count, n);
                        } else {
                            Volsample.interpolate(fv, dims, xs, ys, zs, out, count, n);
                        }
                        float[][] want = isShort ? wantS : wantF;
                        for (int k = 0; k < count; ++k) {
                            for (int i = 0; i < n; ++i) {
                                if (!same(out[k][i], want[first + k][i])) {
                                    mismatches.incrementAndGet();
                                }
                            }
                        }
                    }
                } finally {
                    done.countDown();
                }
            }));
        }
        final AtomicInteger toggles = new AtomicInteger();
        Thread toggler = new Thread(() -> {
            int[] requests = {0, 2, 1, -1, 0, 1};
            while (done.getCount() > 0) {
                Volsample.setCapability(requests[toggles.getAndIncrement() % requests.length]);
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
        check(mismatches.get() == 0, mismatches.get() + " points differ from the reference");
    }
}
