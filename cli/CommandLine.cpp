/*
 * Parses the program's command line with CLI11 and runs the one subcommand given, returning its
 * exit status. Options are bound to locals, to the shared Invocation and to one FleetRun before
 * parsing. After a successful parse the invocation is completed (printer, JSON mode, progress
 * line, trace, capture). Commands that need no USB run first, then the bus is checked, and stop
 * signals are caught only for the commands that wait. A parse error becomes a JSON failure when
 * --json appears, any exception from a command becomes PrinterFailed, and a capture that stopped
 * short is reported last without changing the status.
 */
#include "cli/Vantrel.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/AllCommands.h"
#include "cli/BackupCommands.h"
#include "cli/DiffCommand.h"
#include "cli/Invocation.h"
#include "cli/ListCommand.h"
#include "cli/ProvisionCommand.h"
#include "cli/ReportCommands.h"
#include "cli/SetCommand.h"
#include "cli/WatchCommands.h"
#include "link/Diagnostics.h"
#include "link/UsbCapture.h"

namespace vantrel::cli {

using link::TraceAskedByEnvironment;
using link::UsbBus;
namespace {
constexpr const char* Description =
    "Service functions of a USB printer: list the printers, read a printer's settings and reports, back up and\n"
    "restore its parameter block, and set its serial number, IP address and gateway.";

constexpr const char* Examples =
    "Examples:\n"
    "  vantrel list --json\n"
    "  vantrel list --watch                                      (printers as they are plugged in and out)\n"
    "  vantrel wait --timeout 60                                 (until a printer is plugged in)\n"
    "  vantrel info\n"
    "  vantrel --printer usb:1-2:1.0 backup office-printer      (writes office-printer.bk)\n"
    "  vantrel restore office-printer.bk --dry-run\n"
    "  vantrel show office-printer.bk --json\n"
    "  vantrel diff office-printer.bk                            (the backup against the printer)\n"
    "  vantrel backup --all bench-backups                        (one file per printer)\n"
    "  vantrel backup --all --watch bench-backups                (and each printer plugged in later)\n"
    "  vantrel set --ip 192.168.0.20 --gateway 192.168.0.1 --serial VT4200A0012345\n"
    "  vantrel provision --all --watch shops.csv                 (each printer as its row of the plan says)\n"
    "\n"
    "A failure is reported as its step, the printer's failure text and the cause underneath, one line each;\n"
    "with --json also as one JSON object on standard output.\n"
    "\n"
    "Exit status: 0 done; 1 the printer did not answer or the protocol failed (diff: or the two sides differ);\n"
    "2 bad usage or a backup file that does not load; 3 no printer found (or not at the chosen path, busy, or gone during the action;\n"
    "wait: none came in time);\n"
    "4 no permission to open the printer (install the udev rule 70-vantrel-tool.rules). With --all, the worst of\n"
    "the printers' statuses.";

// Each subcommand's footer: Example("vantrel show x.bk") gives "Example:\n  vantrel show x.bk\n".
std::string Example(const char* line)
{
    return std::string("Example:\n  ") + line + "\n";
}
}  // namespace

int RunVantrel(const std::vector<std::string>& arguments, Environment& environment)
{
    CLI::App app(Description, "vantrel");
    // Exactly one subcommand must be given; none, or two, is a parse error.
    app.require_subcommand(1);
    // Options a subcommand does not know fall through to the main app, so --printer, --trace and
    // the others are also accepted after the subcommand's name.
    app.fallthrough();
    app.footer(Examples);
    app.set_version_flag("--version", std::string("vantrel ") + VANTREL_VERSION);

    Invocation invocation{{}, environment.out, environment.err};
    invocation.progress = environment.progress;
    std::string printer;
    // Kept as a pointer so that count() can tell a given --printer from the default empty string
    // after parsing.
    CLI::Option* printerOption =
        app.add_option("--printer", printer, "Use only the printer interface at PATH, as vantrel list shows it "
                                             "(default: the first printer that opens)")
            ->type_name("PATH");
    app.add_flag("--trace", invocation.trace, "Trace the USB link on standard error");
    std::string recordFile;
    CLI::Option* recordOption =
        app.add_option("--record", recordFile,
                       "Record every USB transfer into FILE, a capture as usbmon gives it (pcap) that Wireshark opens")
            ->type_name("FILE");
    // Bound straight to the invocation; CLI::Range refuses values above 86400 seconds at parse
    // time.
    app.add_option("--wait-busy", invocation.waitBusySeconds,
                   "When a print job, another program or another machine holds the printer, wait up to SECONDS "
                   "for it to be free (default: say busy at once, exit 3)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0u, 86400u));

    // One flag variable for list, wait, info, backup and show: only one subcommand is parsed, so
    // only one of them can set it.
    bool json = false;
    CLI::App* list = app.add_subcommand("list", "Every printer interface present: path, status, maker, model, serial");
    list->add_flag("--json", json, "An array of objects with path, status, manufacturer, model, serial");
    bool watch = false;
    list->add_flag("--watch", watch,
                   "Then one line per printer plugged in or out, as it happens, until interrupted (with --json: the "
                   "array on one line, then one object per line with event \"arrived\" or \"left\", path, bus, "
                   "address, manufacturer, model, serial)");
    list->footer(Example("vantrel list --watch --json"));

    CLI::App* wait = app.add_subcommand(
        "wait", "Wait for a printer (with --printer: that one) to be plugged in; exit 0 once it is there");
    double waitSeconds = 0;
    CLI::Option* timeoutOption =
        wait->add_option("--timeout", waitSeconds, "Give up after SECONDS (exit 3); default: wait until interrupted")
            ->type_name("SECONDS")
            ->check(CLI::Range(0.0, 31536000.0));
    wait->add_flag("--json", json, "The printer's arrival as one JSON object");
    wait->footer(Example("vantrel --printer usb:1-2:1.0 wait --timeout 60"));

    CLI::App* info = app.add_subcommand("info", "Read the printer as the window program does and print what it says");
    info->add_flag("--json", json, "One JSON object (with --all: an array, one object per printer)");
    // Shared by info's and backup's --all; diff and provision keep theirs in their own options.
    bool all = false;
    CLI::Option* infoAll = info->add_flag("--all", all, "Every attached printer, one after another");
    // --all's own options, the same for info, backup and diff.
    FleetRun fleet;
    // Every --all command gets --watch and --jobs bound to the one FleetRun; needs() makes either
    // of them a parse error without that command's --all.
    auto addFleetOptions = [&fleet](CLI::App* command, CLI::Option* allOption) {
        command
            ->add_flag("--watch", fleet.watch,
                       "With --all: then each printer plugged in later, once per serial number, until interrupted "
                       "(with --json: one object per line)")
            ->needs(allOption);
        command
            ->add_option("--jobs", fleet.jobs,
                         "With --all: serve up to N printers at once, each on its own claim (default 1); the outcomes "
                         "and files are those of one after another")
            ->type_name("N")
            ->check(CLI::Range(1u, 64u))
            ->needs(allOption);
    };
    addFleetOptions(info, infoAll);
    info->footer(Example("vantrel --printer usb:1-1:1.0 info --json"));

    // Shared by backup's and show's FILE; the parsed subcommand decides how it is read.
    std::string file;
    CLI::App* backup = app.add_subcommand("backup", "Read the printer and save a backup file (.bk)");
    backup->add_option("FILE", file, "The backup file; .bk is added when the name lacks it (with --all: a folder)")
        ->required()
        ->type_name("FILE");
    CLI::Option* backupAll = backup->add_flag("--all", all,
                                              "Every attached printer into the folder FILE, one file each, named by "
                                              "the printer's serial number");
    // backup accepts --json only together with --all.
    backup->add_flag("--json", json, "With --all: an array of the printers' outcomes")->needs(backupAll);
    addFleetOptions(backup, backupAll);
    backup->footer(Example("vantrel backup --all bench-backups"));

    DiffOptions diffOptions;
    CLI::App* diff = app.add_subcommand(
        "diff", "Compare two backups, or a backup with the printer: the block byte by byte, the reports line by line");
    // One or two files; a two-file diff is run before the USB check below.
    diff->add_option("FILE", diffOptions.files, "One backup (against the printer) or two; with --all one backup or a "
                                                "folder of backups named as backup --all names them")
        ->required()
        ->expected(1, 2)
        ->type_name("FILE");
    diff->add_flag("--json", diffOptions.json, "One JSON object (with --all: an array, one object per printer)");
    addFleetOptions(diff, diff->add_flag("--all", diffOptions.all, "Every attached printer against its backup"));
    diff->footer(Example("vantrel diff before.bk after.bk"));

    RestoreOptions restoreOptions;
    CLI::App* restore = app.add_subcommand("restore", "Write a backup file's parameter block back into the printer");
    restore->add_option("FILE", restoreOptions.file, "The backup file")->required()->type_name("FILE");
    restore->add_flag("--dry-run", restoreOptions.dryRun,
                      "Make every check, show what the block would change, and send nothing");
    restore->add_flag("--force", restoreOptions.force,
                      "Send even when the file's block length differs from the printer's (zero-filled or cut)");
    restore->footer(Example("vantrel restore office-printer.bk --dry-run"));

    CLI::App* show = app.add_subcommand("show", "Print a backup file's content; no printer needed");
    show->add_option("FILE", file, "The backup file")->required()->type_name("FILE");
    show->add_flag("--json", json, "One JSON object");
    show->footer(Example("vantrel show office-printer.bk"));

    std::string ipAddress, gateway, serialNumber;
    CLI::App* set = app.add_subcommand("set", "Send the given settings to the printer, as the Direct Setting page does");
    CLI::Option* ipOption = set->add_option("--ip", ipAddress, "The printer's IP address")->type_name("A.B.C.D");
    CLI::Option* gatewayOption = set->add_option("--gateway", gateway, "The gateway")->type_name("A.B.C.D");
    CLI::Option* serialOption =
        set->add_option("--serial", serialNumber, "The USB serial number, at most 16 characters")->type_name("TEXT");
    set->footer(Example("vantrel set --ip 192.168.0.20 --gateway 192.168.0.1"));

    ProvisionOptions provisionOptions;
    CLI::App* provision = app.add_subcommand(
        "provision", "Set each printer as its row of a plan says, check it by reading it back, and save what it had");
    provision->add_option("PLAN", provisionOptions.plan, "The plan: a CSV file with the columns match, serial, ip, "
                                                         "gateway and block")
        ->required()
        ->type_name("PLAN");
    addFleetOptions(provision, provision->add_flag("--all", provisionOptions.all, "Every attached printer"));
    provision->add_flag("--dry-run", provisionOptions.dryRun, "Show what each printer would be sent; send nothing");
    provision->add_flag("--json", provisionOptions.json, "One JSON object (with --all: an array, one per printer)");
    provision->add_option("--undo", provisionOptions.undoFolder,
                          "Save what each printer had in DIR (default: provision-undo beside the plan)")
        ->type_name("DIR");
    provision->add_option("--log", provisionOptions.logFile, "Append one JSON line per printer served to FILE")
        ->type_name("FILE");
    provision->footer(Example("vantrel provision --all --watch --log bench.log shops.csv"));

    try {
        // CLI11's parse of a vector expects the arguments last one first, hence the reversed copy.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // Asked for JSON, a usage error is one JSON object too.
        if (error.get_exit_code() != 0 && std::find(arguments.begin(), arguments.end(), "--json") != arguments.end()) {
            invocation.json = true;
            return invocation.Fail(BadUsage, error.what());
        }
        // app.exit prints the help or the error on the environment's streams; exit code 0 (help,
        // version) maps to Done, anything else to BadUsage.
        int status = app.exit(error, environment.out, environment.err);
        return status == 0 ? Done : BadUsage;
    }

    // Only a given --printer is set; otherwise invocation.printer stays empty and the first
    // printer that opens is used.
    if (printerOption->count() > 0)
        invocation.printer = printer;
    // Any subcommand's --json turns JSON mode on for the whole invocation, its failures included.
    invocation.json = json || diffOptions.json || provisionOptions.json;
    // A terminal progress line is set up only when progress is wanted and the output is text.
    if (invocation.progress && !invocation.json)
        invocation.progressLine = TerminalProgressLine(environment.err);
    // Either --trace or the environment's request turns tracing on.
    invocation.trace = invocation.trace || TraceAskedByEnvironment();
    // The capture is created before any command runs; a file that cannot be created ends the run
    // as BadUsage with the creator's error text.
    if (recordOption->count() > 0) {
        std::string error;
        invocation.recording = link::UsbCapture::Create(recordFile, error);
        if (!invocation.recording)
            return invocation.Fail(BadUsage, error);
    }
    // The lambda gives every branch one status, so the capture's note below is written whichever
    // command ran or failed.
    const int status = [&]() -> int {
        try {
            // show and a two-file diff read only files, so they run even when USB could not be
            // initialised.
            if (show->parsed())
                return Show(invocation, file, json);
            if (diff->parsed() && diffOptions.files.size() == 2)
                return DiffFiles(invocation, diffOptions);
            // Checked after the file-only commands and before any printer is touched.
            if ((all || diffOptions.all || provisionOptions.all) && invocation.printer)
                return invocation.Fail(BadUsage, "--all and --printer exclude each other");

            // Without a bus every remaining command fails as NoPrinter.
            UsbBus* bus = environment.bus;
            if (!bus)
                return invocation.Fail(NoPrinter,
                                       "USB cannot be used here (the USB library could not be initialised)");
            if (list->parsed() && !watch)
                return List(invocation, *bus, json);
            // list --watch and wait run until a stop request or their timeout, so the stop signals
            // are caught first.
            if (list->parsed() || wait->parsed()) {
                if (environment.catchStopSignals)
                    environment.catchStopSignals();
                if (list->parsed())
                    return ListWatch(invocation, *bus, json, environment.stop);
                std::optional<double> timeout;
                if (timeoutOption->count() > 0)
                    timeout = waitSeconds;
                return Wait(invocation, *bus, timeout, environment.stop);
            }
            // A watching fleet ends only on the stop request, so it gets the environment's stop
            // and the signals are caught; without --watch they are not caught here.
            if (fleet.watch) {
                fleet.stop = environment.stop;
                if (environment.catchStopSignals)
                    environment.catchStopSignals();
            }
            if (info->parsed())
                return all ? InfoAll(invocation, *bus, json, fleet) : Info(invocation, *bus, json);
            if (backup->parsed())
                return all ? BackupAll(invocation, *bus, file, json, fleet) : Backup(invocation, *bus, file);
            if (diff->parsed())
                return Diff(invocation, *bus, diffOptions, fleet);
            if (restore->parsed())
                return Restore(invocation, *bus, restoreOptions);
            if (provision->parsed())
                return Provision(invocation, *bus, provisionOptions, fleet);
            // The only subcommand left is set, since exactly one was parsed; each setting is
            // passed only when its option was given.
            SetOptions setOptions;
            if (ipOption->count() > 0)
                setOptions.ipAddress = ipAddress;
            if (gatewayOption->count() > 0)
                setOptions.gateway = gateway;
            if (serialOption->count() > 0)
                setOptions.serialNumber = serialNumber;
            return Set(invocation, *bus, setOptions);
        } catch (const std::exception& error) {
            // An exception from any command becomes a PrinterFailed failure through the same Fail
            // path as the other errors.
            return invocation.Fail(PrinterFailed, error.what());
        }
    }();
    // The run's outcome stands; the capture says how far it got.
    if (invocation.recording && !invocation.recording->StoppedShort().empty())
        environment.err << "vantrel: " << invocation.recording->StoppedShort() << '\n' << std::flush;
    return status;
}

}  // namespace vantrel::cli
