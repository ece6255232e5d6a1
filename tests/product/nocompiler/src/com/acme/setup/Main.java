// The product's installer: tells what it was given and how its files came
// out of the payload, and ends with status 7.
package com.acme.setup;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;

public class Main {
    public static void main(String[] args) throws Exception {
        System.out.println("acme setup on Java " + System.getProperty("java.version"));
        System.out.println("args=" + String.join("|", args));
        System.out.println("channel=" + System.getProperty("acme.channel"));
        System.out.println("installer=" + System.getProperty("setup.installer"));
        for (String name : new String[] {"bin/tool", "share/notes.txt"})
            System.out.println(name + "=" + PosixFilePermissions.toString(
                Files.getPosixFilePermissions(Path.of(name))));
        System.exit(7);
    }
}
