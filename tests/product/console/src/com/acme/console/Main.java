// The product's console application: tells where it runs and what it was
// given, reads a line from its standard input, and ends with status 5.
package com.acme.console;

import java.io.BufferedReader;
import java.io.InputStreamReader;

public class Main {
    public static void main(String[] args) throws Exception {
        System.out.println("console on Java " + System.getProperty("java.version"));
        System.out.println("args=" + String.join("|", args));
        System.out.println("cwd=" + System.getProperty("user.dir"));
        System.out.println("home=" + System.getProperty("setup.home"));
        System.out.println("stdin=" + new BufferedReader(new InputStreamReader(System.in)).readLine());
        System.err.println("console error line");
        System.exit(5);
    }
}
