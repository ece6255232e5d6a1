package pkgformat;

/** The installer's native helpers, from libquorvelnative.so in the package
 *  directory; the launcher puts that directory first on LD_LIBRARY_PATH,
 *  which the JVM turns into java.library.path. */
public final class Native {
    static {
        System.loadLibrary("quorvelnative");
    }

    private Native() {}

    /** The host's system name and machine, as uname(2) gives them. */
    public static native String platform();

    private static native byte[] locationBytes();

    /** The file the native library was loaded from. */
    public static String location() throws java.io.IOException {
        byte[] name = locationBytes();
        if (name == null) {
            throw new java.io.IOException("the native library cannot name its file");
        }
        return new String(name, System.getProperty("sun.jnu.encoding"));
    }

    /** chmod(2) on a path given in the platform's file-name encoding,
     *  NUL-terminated; 0 or the errno value. */
    private static native int setMode(byte[] path, int mode);

    public static void chmod(String path, int mode) throws java.io.IOException {
        byte[] name = path.getBytes(System.getProperty("sun.jnu.encoding"));
        byte[] cname = java.util.Arrays.copyOf(name, name.length + 1);
        int err = setMode(cname, mode);
        if (err != 0) {
            throw new java.io.IOException("chmod " + path + " failed (errno " + err + ")");
        }
    }
}
