// The reviewed English texts, taken before the English catalog's when the
// launcher asks for them (SetModernTexts): the texts that name Java as it was
// once sold ("Java(TM) 2 Runtime Environment") say plain "Java", with the
// English text's placeholders in the same order. A key without an entry here
// keeps the catalog's text. Each line defines the entry
// messages_modern_<key>, exported with C linkage, which the lookup reaches
// for every language it has no reviewed text of its own for.

#define MSG(key, text) \
  extern "C" const char* messages_modern_##key() { return text; }

MSG(checking_java, "Checking Java...\n")
MSG(executing_java, "Launching Java...\n")
MSG(installusage,
    "Usage: '%s' [-options]\n"
    "where options include:\n"
    "    -console\n"
    "        run this application in a console\n"
    "    -silent <state file>\n"
    "        run this application silently using input from the specified file\n"
    "    -savestate <state file>\n"
    "        log state information in the specified file\n"
    "    -javahome <Java (%s or later) installation directory>\n"
    "        force this application to use the specified Java installation\n"
    "    -tmpdir <temporary directory>\n"
    "        put all temporary files in the specified directory\n"
    "    -id\n"
    "        print WizardID value to standard output\n"
    "    -h\n"
    "    -help\n"
    "        print this help message\n")
MSG(no_find_java, "Error: Could not find the required version of Java.\n")
MSG(no_find_java_range_usage,
    "This application needs a version from %s to %s of Java. If the required\n"
    "Java is not installed, you can download it from the following website:\n"
    "    %s\n"
    "Or if you already have the required Java installed, try rerunning this\n"
    "application with the following usage:\n"
    "    '%s' -javahome <Java installation directory>\n")
MSG(no_find_java_usage,
    "This application needs version %s or later of Java. If the required\n"
    "Java is not installed, you can download it from the following website:\n"
    "    %s\n"
    "Or if you already have the required Java installed, try rerunning this\n"
    "application with the following usage:\n"
    "    '%s' -javahome <Java installation directory>\n")
MSG(no_find_specified_java, "Error: Could not find the required version of Java in '%s'.\n")
MSG(refused_specified_java,
    "Error: The Java in '%s' is version %s, which this application cannot use.\n")
MSG(uninstallusage,
    "Usage: '%s' [-options]\n"
    "where options include:\n"
    "    -console\n"
    "        run this application in a console\n"
    "    -silent\n"
    "        run this application silently\n"
    "    -javahome <Java (%s or later) installation directory>\n"
    "        force this application to use the specified Java installation\n"
    "    -tmpdir <temporary directory>\n"
    "        put all temporary files in the specified directory\n"
    "    -h\n"
    "    -help\n"
    "        print this help message\n")
MSG(unzipping_java_files, "Extracting Java runtime files...\n")
MSG(verbs_usage,
    "    --setup-list\n"
    "        print the names of the files this file carries\n"
    "    --setup-extract <directory>\n"
    "        extract the files into the specified new or empty directory\n"
    "    --setup-check\n"
    "        check that every file this file carries is intact\n"
    "    --setup-info\n"
    "        print the title, the profile, the launcher's version and the digest\n")
