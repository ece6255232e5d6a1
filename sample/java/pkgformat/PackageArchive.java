package pkgformat;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/** A package archive: a ZIP whose top-level folders are the components
 *  ("core/", "docs/"); a component installs its folder's content into the
 *  target directory.  Files under a bin/ folder become executable. */
public final class PackageArchive implements AutoCloseable {
    private final ZipFile zip;

    public PackageArchive(File file) throws IOException {
        zip = new ZipFile(file);
    }

    /** The component names, in archive order. */
    public List<String> components() {
        List<String> names = new ArrayList<>();
        for (Enumeration<? extends ZipEntry> e = zip.entries(); e.hasMoreElements();) {
            String name = e.nextElement().getName();
            int slash = name.indexOf('/');
            if (slash > 0 && !names.contains(name.substring(0, slash))) {
                names.add(name.substring(0, slash));
            }
        }
        return names;
    }

    /** Installs one component under target; returns the files written. */
    public List<Path> install(String component, Path target) throws IOException {
        if (!components().contains(component)) {
            throw new IOException("the package has no component '" + component + "'");
        }
        String prefix = component + "/";
        Path root = target.toAbsolutePath().normalize();
        List<Path> written = new ArrayList<>();
        for (Enumeration<? extends ZipEntry> e = zip.entries(); e.hasMoreElements();) {
            ZipEntry entry = e.nextElement();
            String name = entry.getName();
            if (!name.startsWith(prefix) || name.length() == prefix.length()) {
                continue;
            }
            Path out = root.resolve(name.substring(prefix.length())).normalize();
            if (!out.startsWith(root)) {
                throw new IOException("package entry " + name + " leaves the target directory");
            }
            if (entry.isDirectory()) {
                Files.createDirectories(out);
                continue;
            }
            Files.createDirectories(out.getParent());
            try (InputStream in = zip.getInputStream(entry)) {
                Files.copy(in, out, StandardCopyOption.REPLACE_EXISTING);
            }
            boolean executable = out.getParent().getFileName().toString().equals("bin");
            Native.chmod(out.toString(), executable ? 0755 : 0644);
            written.add(out);
        }
        return written;
    }

    @Override
    public void close() throws IOException {
        zip.close();
    }
}
