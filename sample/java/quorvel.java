import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.Charset;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Properties;
import pkgformat.Native;
import pkgformat.PackageArchive;

/**
 * The sample installer started by the setup launcher.
 *
 * Arguments: -nodisplay (dialogue on the terminal), -noconsole with -state F
 * (no dialogue: the answers come from the state file F), -saveState F (write
 * the answers used to F), -id (print the WizardID and stop).
 *
 * Answers (state file keys, in the properties format: ISO-8859-1 with
 * backslash-u escapes): installDir, acceptLicense (yes/no), components
 * (comma-separated, from the package), upgrade (true/false).
 *
 * Exit status: 0 installed, 1 failed, 2 bad arguments, 3 license declined,
 * 10 installed and the upgrade script UpgradeInvoker.sh left in temp.dir for
 * the launcher to run.
 */
public class quorvel {
    static final String WIZARD_ID = "quorvel-sample-1.0-7f3a9c21";
    static final String RECORD = ".quorvel-sample";
    static final String UPGRADE_SCRIPT = "UpgradeInvoker.sh";
    static final int OK = 0, FAILED = 1, USAGE = 2, DECLINED = 3, UPGRADE = 10;

    boolean noDisplay, noConsole, printId;
    String stateFile, saveStateFile;
    final List<String> args;

    quorvel(String[] argv) {
        args = Arrays.asList(argv);
    }

    public static void main(String[] argv) {
        System.exit(new quorvel(argv).run());
    }

    int run() {
        try {
            if (!parseArguments()) {
                return USAGE;
            }
            if (printId) {
                System.out.println("WizardID=" + WIZARD_ID);
                return OK;
            }
            Path home = Paths.get(System.getProperty("user.dir"));
            try (PackageArchive pkg = new PackageArchive(home.resolve("package/content.zip").toFile())) {
                Properties answers = noConsole ? readState(pkg) : askOnTerminal(pkg);
                if (answers == null) {
                    return FAILED;
                }
                if (saveStateFile != null) {
                    saveState(answers);
                }
                if (!"yes".equals(answers.getProperty("acceptLicense"))) {
                    System.out.println("The license was not accepted; nothing was installed.");
                    return DECLINED;
                }
                Path target = Paths.get(answers.getProperty("installDir"));
                if (!target.isAbsolute()) {
                    // The working directory is the launcher's work directory,
                    // which is deleted when the run ends.
                    System.err.println("Error: the install directory must be an absolute path: " + target);
                    return FAILED;
                }
                install(pkg, answers, target);
                if (Boolean.parseBoolean(answers.getProperty("upgrade", "false"))) {
                    writeUpgradeScript(target);
                    return UPGRADE;
                }
                return OK;
            }
        } catch (IOException | RuntimeException | UnsatisfiedLinkError e) {
            System.err.println("Error: " + e);
            return FAILED;
        }
    }

    boolean parseArguments() {
        for (int i = 0; i < args.size(); i++) {
            String a = args.get(i);
            if (a.equals("-nodisplay")) {
                noDisplay = true;
            } else if (a.equals("-noconsole")) {
                noConsole = true;
            } else if (a.equals("-id")) {
                printId = true;
            } else if ((a.equals("-state") || a.equals("-saveState")) && i + 1 < args.size()) {
                if (a.equals("-state")) {
                    stateFile = args.get(++i);
                } else {
                    saveStateFile = args.get(++i);
                }
            } else {
                System.err.println("Error: unknown installer argument '" + a + "'");
                return false;
            }
        }
        if (noConsole && stateFile == null && !printId) {
            System.err.println("Error: -noconsole needs -state FILE");
            return false;
        }
        return true;
    }

    Properties readState(PackageArchive pkg) throws IOException {
        Properties answers = new Properties();
        try (InputStream in = Files.newInputStream(Paths.get(stateFile))) {
            answers.load(in);
        }
        if (answers.getProperty("installDir", "").isEmpty()) {
            System.err.println("Error: the state file " + stateFile + " names no installDir");
            return null;
        }
        answers.putIfAbsent("acceptLicense", "no");
        answers.putIfAbsent("components", String.join(",", pkg.components()));
        answers.putIfAbsent("upgrade", "false");
        return answers;
    }

    Properties askOnTerminal(PackageArchive pkg) throws IOException {
        if (!noDisplay) {
            System.out.println("This sample has no graphical dialogue; answer on the terminal.");
        }
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, fileNameCharset()));
        Properties answers = new Properties();
        String[][] questions = {
            {"acceptLicense", "Accept the license in LICENSE.txt (yes/no)", "no"},
            {"installDir", "Install directory",
                System.getProperty("user.home") + File.separator + "quorvel-sample"},
            {"components", "Components (" + String.join(",", pkg.components()) + ")",
                String.join(",", pkg.components())},
        };
        for (String[] q : questions) {
            System.out.print(q[1] + " [" + q[2] + "]: ");
            System.out.flush();
            String line = in.readLine();
            if (line == null) {
                System.err.println("Error: the dialogue ended before every question was answered");
                return null;
            }
            answers.setProperty(q[0], line.trim().isEmpty() ? q[2] : line.trim());
        }
        answers.setProperty("upgrade", "false");
        return answers;
    }

    void saveState(Properties answers) throws IOException {
        try (OutputStream out = Files.newOutputStream(Paths.get(saveStateFile))) {
            answers.store(out, "answers of the sample installer " + WIZARD_ID);
        }
    }

    void install(PackageArchive pkg, Properties answers, Path target) throws IOException {
        Files.createDirectories(target);
        List<String> installed = new ArrayList<>();
        for (String component : answers.getProperty("components").split(",")) {
            String name = component.trim();
            if (name.isEmpty()) {
                continue;
            }
            System.out.println("Installing " + name + "...");
            pkg.install(name, target);
            installed.add(name);
        }
        writeRecord(target, installed);
        System.out.println("Installed " + String.join(",", installed) + " into " + target);
    }

    /** What the installer saw of its launch, for whoever checks the installation. */
    void writeRecord(Path target, List<String> installed) throws IOException {
        Properties record = new Properties();
        record.setProperty("wizardId", WIZARD_ID);
        record.setProperty("components", String.join(",", installed));
        record.setProperty("arguments", String.join(" ", args));
        record.setProperty("native.platform", Native.platform());
        record.setProperty("native.library", Native.location());
        String[] properties = {"java.home", "java.version", "java.class.path", "java.io.tmpdir", "temp.dir",
            "java.awt.headless", "user.dir", "java.library.path"};
        for (String p : properties) {
            record.setProperty(p, System.getProperty(p, ""));
        }
        String libraryPath = System.getenv("LD_LIBRARY_PATH");
        record.setProperty("env.LD_LIBRARY_PATH", libraryPath == null ? "" : libraryPath);
        try (OutputStream out = Files.newOutputStream(target.resolve(RECORD))) {
            record.store(out, "installed by " + WIZARD_ID);
        }
    }

    /** The script the launcher runs once this JVM has ended: it gets no
     *  arguments and an empty environment, so it names everything itself. */
    void writeUpgradeScript(Path target) throws IOException {
        Path script = Paths.get(System.getProperty("temp.dir"), UPGRADE_SCRIPT);
        Path marker = target.resolve("UPGRADED");
        String text = "#!/bin/sh\n"
            + "# Finishes the upgrade of " + WIZARD_ID + " after the installer has ended.\n"
            + "printf 'upgrade finished\\n' > " + shellQuote(marker.toString()) + "\n";
        Files.write(script, text.getBytes(fileNameCharset()));
        Native.chmod(script.toString(), 0700);
        System.out.println("Upgrade prepared: " + script);
    }

    static String shellQuote(String s) {
        return "'" + s.replace("'", "'\\''") + "'";
    }

    static Charset fileNameCharset() {
        return Charset.forName(System.getProperty("sun.jnu.encoding"));
    }
}
