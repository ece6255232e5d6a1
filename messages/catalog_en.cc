// The English catalog: complete, and the last fallback of every lookup.
// Each line defines the entry messages_<key>, exported with C linkage so that
// GetLocalizedMessage finds it by name in the program's dynamic symbols, and
// its text as the array catalog_en_<key>, where the installer tool reads it.

#define MSG(key, text) \
  extern "C" const char catalog_en_##key[] = text; \
  extern "C" const char* messages_##key() { return catalog_en_##key; }

// Supplies the English messages as constant UTF-8 strings, each behind a small function that the
// lookup finds by its symbol name, so a key's spelling here is part of the interface. For the
// locale en_US and the key ok, FindEntry tries messages_en_US_ok and messages_en_ok, then reaches
// messages_ok here. The Spanish and Japanese entries made with AS_ENGLISH call these functions
// directly, so removing or renaming such a key breaks the link. CanReplaceMessage finds a key by
// its catalog_en_ array and compares a product's English text with the placeholders here, so
// changing a %s changes which replacements are accepted.
MSG(cancel, "Cancel")
MSG(checking_disk_space, "Checking available disk space...\n")
MSG(checking_java, "Checking Java(TM) 2 Runtime Environment...\n")
MSG(connecting_x11, "Connecting to X11 server '%s'.\n")
MSG(corrupted_zip_file, "Error: The '%s' file appears to be corrupted.\n")
MSG(executing_java, "Launching Java(TM) 2 Runtime Environment...\n")
MSG(installusage,
    "Usage: '%s' [-options]\n"
    "where options include:\n"
    "    -console\n"
    "        run this application in a console\n"
    "    -silent <state file>\n"
    "        run this application silently using input from the specified file\n"
    "    -savestate <state file>\n"
    "        log state information in the specified file\n"
    "    -javahome <JRE (%s or higher) installation directory>\n"
    "        force this application to use the specified \n"
    "        Java(TM) 2 Runtime Environment installation\n"
    "    -tmpdir <temporary directory>\n"
    "        put all temporary files in the specified directory\n"
    "    -id\n"
    "        print WizardID value to standard output\n"
    "    -h\n"
    "    -help\n"
    "        print this help message\n")
MSG(java_aborted, "Error: The Java(TM) Virtual Machine has aborted.\n")
MSG(jvm_version_unsupported, "Error: The Java(TM) Virtual Machine is not a supported version.\n")
MSG(missing_file_name, "Error: '%s' must be followed by a file name.\n")
MSG(missing_jvm_dir, "Error: '%s' must be followed by a Java(TM) installation directory.\n")
MSG(missing_writable_dir, "Error: '%s' must be followed by a writable directory.\n")
MSG(need_more_colors,
    "This computer has less than 256 colors. This application requires at least\n"
    "256 colors to display windows.\n"
    "\n"
    "Do you want to run this application in console mode?\n")
MSG(no, "No")
MSG(no_connect_x11, "Error: Cannot connect to X11 server '%s'.\n")
MSG(no_connect_x11_usage,
    "Check that the DISPLAY environment variable is correctly set or try\n"
    "rerunning this application with the following usage:\n"
    "    '%s' -console\n")
MSG(no_find_exec_dir, "Error: Could not find directory of executable.\n")
MSG(no_find_java, "Error: Could not find the required version of the Java(TM) 2 Runtime Environment.\n")
MSG(no_find_java_range_usage,
    "This application needs a version from %s to %s of the Java(TM) 2 Runtime\n"
    "Environment. If the required Java(TM) 2 Runtime Environment is not installed,\n"
    "you can download it from the following website:\n"
    "    %s\n"
    "Or if you already have the required Java(TM) 2 Runtime Environment\n"
    "installed, try rerunning this application with the following usage:\n"
    "    '%s' -javahome <Java(TM) installation directory>\n")
MSG(no_find_java_usage,
    "This application needs version %s or higher of the Java(TM) 2 Runtime\n"
    "Environment. If the required Java(TM) 2 Runtime Environment is not installed,\n"
    "you can download it from the following website:\n"
    "    %s\n"
    "Or if you already have the required Java(TM) 2 Runtime Environment\n"
    "installed, try rerunning this application with the following usage:\n"
    "    '%s' -javahome <Java(TM) installation directory>\n")
MSG(no_find_specified_java,
    "Error: Could not find the required version of the Java(TM) 2 Runtime Environment in '%s'.\n")
MSG(no_motif_libs, "Error: Cannot find the required Motif binaries.\n")
MSG(no_motif_libs_usage,
    "Check that the LD_LIBRARY_PATH environment variable includes the\n"
    "directories that contain the Motif binaries\n")
MSG(no_resolve_exec_path, "Error: Could not resolve the absolute path of this application.\n")
MSG(no_set_specified_working_dir, "Error: Could set working directory to '%s'.\n")
MSG(no_space_system_tmpdir,
    "\n"
    "Error: There is not enough free disk space in the '%s' temporary directory.\n"
    "%s bytes are required and only %s bytes are available.\n")
MSG(no_valid_arg, "Error: '%s' is not a valid argument.\n")
MSG(no_writable_dir, "Error: '%s' is not a writable directory.\n")
MSG(no_writable_system_tmpdir, "Error: The '%s' temporary directory is not a writable directory.\n")
MSG(no_writable_system_tmpdir_usage,
    "Try rerunning this application with the following usage:\n"
    "    '%s' -tmpdir <temporary directory>\n")
MSG(no_write_file, "Error: Could not write '%s': %s.\n")
MSG(ok, "OK")
MSG(pass_arguments_usage,
    "    -- <installer arguments>\n"
    "        pass the arguments that follow to the installer as typed\n")
MSG(performing_cleanup, "Deleting temporary files...\n")
MSG(refused_specified_java,
    "Error: The Java(TM) 2 Runtime Environment in '%s' is version %s, which this application\n"
    "cannot use.\n")
MSG(setup_already_started, "Another installation process is already running. Exiting.\n")
MSG(setup_no_files, "Error: There are no files requiring installation.\n")
MSG(setup_title, "Setup")
MSG(uninstall_already_started, "Another uninstallation process is already running. Exiting.\n")
MSG(uninstall_no_files, "There are no files requiring uninstallation.\n")
MSG(uninstall_title, "Uninstall")
MSG(uninstallusage,
    "Usage: '%s' [-options]\n"
    "where options include:\n"
    "    -console\n"
    "        run this application in a console\n"
    "    -silent \n"
    "        run this application silently \n"
    "    -javahome <JRE (%s or higher) installation directory>\n"
    "        force this application to use the specified \n"
    "        Java(TM) 2 Runtime Environment installation\n"
    "    -tmpdir <temporary directory>\n"
    "        put all temporary files in the specified directory\n"
    "    -h\n"
    "    -help\n"
    "        print this help message\n")
MSG(unsafe_tmpdir,
    "Error: '%s' is not a safe temporary directory: another user owns it, "
    "or others may write to it without the sticky bit.\n")
MSG(unzipping_files, "Extracting installation files...\n")
MSG(unzipping_java_files, "Extracting Java(TM) 2 Runtime Environment files...\n")
MSG(verb_damaged_entry, "Error: The '%s' entry of the '%s' file is damaged.\n")
MSG(verb_digest_mismatch, "Error: The digest of the '%s' file is not that of its entries.\n")
MSG(verb_dir_not_empty, "Error: '%s' exists and is not an empty directory.\n")
MSG(yes, "Yes")
MSG(tmpdir_noexec,
    "Error: Programs cannot run from the '%s' temporary directory: its file system is mounted "
    "noexec.\n")
MSG(tmpdir_too_long,
    "Error: The path of the '%s' temporary directory is too long for the names of the "
    "installation files.\n")
MSG(no_status_window, "The Motif libraries cannot be loaded: going on without the status window.\n")
MSG(runtime_needs_glibc,
    "Error: The Java runtime in this installer needs version %s or later of the GNU C library "
    "(glibc); this system has %s.\n")
MSG(java_exec_failed, "Error: Java could not be started from '%s': %s.\n")
MSG(java_command_too_long, "the Java command line is longer than the system takes")
