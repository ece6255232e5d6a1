// The product's window application: opens a frame, says so once the frame is
// on the screen, and closes it when the file named by its argument appears;
// with its last window gone the JVM ends of itself, with status 0.
package com.acme.swing;

import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.io.File;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;
import javax.swing.Timer;

public class Main {
    public static void main(String[] args) {
        System.out.println("swing on Java " + System.getProperty("java.version"));
        System.out.println("home=" + System.getProperty("setup.home"));
        File done = new File(args[0]);
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame("Acme Swing");
            frame.setSize(300, 200);
            Timer poll = new Timer(20, event -> {
                if (done.exists()) {
                    ((Timer) event.getSource()).stop();
                    frame.dispose();
                }
            });
            frame.addWindowListener(new WindowAdapter() {
                @Override
                public void windowOpened(WindowEvent event) {
                    System.out.println("window shown");
                    poll.start();
                }
            });
            frame.setVisible(true);
        });
    }
}
