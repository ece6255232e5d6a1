// The product's whole installer: it greets and ends with status 7.
public class quorvel {
    public static void main(String[] args) {
        System.out.println("hello from the product on Java " + System.getProperty("java.version")
            + " with " + String.join(" ", args));
        System.exit(7);
    }
}
