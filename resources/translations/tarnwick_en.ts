<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="state.mounted">
        <source>Mounted</source>
        <translation>Mounted</translation>
    </message>
    <message id="state.unmounted">
        <source>Safe to remove</source>
        <translation>Safe to remove</translation>
    </message>
    <message id="state.attached">
        <source>Connected — not mounted</source>
        <translation>Connected — not mounted</translation>
    </message>
    <message id="state.attached.hint">
        <source>Ready to mount: “%1” makes its files available.</source>
        <translation>Ready to mount: “%1” makes its files available.</translation>
    </message>
    <message id="action.mount">
        <source>Mount</source>
        <translation>Mount</translation>
    </message>
    <message id="state.absent">
        <source>Not connected</source>
        <translation>Not connected</translation>
    </message>
    <message id="state.noDisk">
        <source>No drive</source>
        <translation>No drive</translation>
    </message>
    <message id="state.safe.hint">
        <source>You can unplug it now, or mount it again.</source>
        <translation>You can unplug it now, or mount it again.</translation>
    </message>
    <message id="state.absent.hint">
        <source>Connect the drive to use it here.</source>
        <translation>Connect the drive to use it here.</translation>
    </message>
    <message id="step.ollama">
        <source>Unloading Ollama model %1…</source>
        <translation>Unloading Ollama model %1…</translation>
    </message>
    <message id="step.quitApp">
        <source>Asking %1 to quit…</source>
        <translation>Asking %1 to quit…</translation>
    </message>
    <message id="step.answerThere">
        <source>%1 is asking you something: answer it there.</source>
        <translation>%1 is asking you something: answer it there.</translation>
    </message>
    <message id="step.questionOpen">
        <source>%1 has a question open: answer it first.</source>
        <translation>%1 has a question open: answer it first.</translation>
    </message>
    <message id="step.stopProgram">
        <source>Stopping %1…</source>
        <translation>Stopping %1…</translation>
    </message>
    <message id="step.scan">
        <source>Looking for open files…</source>
        <translation>Looking for open files…</translation>
    </message>
    <message id="step.stopDaemon">
        <source>Stopping idle %1…</source>
        <translation>Stopping idle %1…</translation>
    </message>
    <message id="step.unmount">
        <source>Unmounting…</source>
        <translation>Unmounting…</translation>
    </message>
    <message id="step.forceUnmount">
        <source>Unmounting by force…</source>
        <translation>Unmounting by force…</translation>
    </message>
    <message id="step.done">
        <source>Safe to remove.</source>
        <translation>Safe to remove.</translation>
    </message>
    <message id="step.sleep">
        <source>Going to sleep…</source>
        <translation>Going to sleep…</translation>
    </message>
    <message id="step.sleepFailed">
        <source>The computer could not be put to sleep: %1</source>
        <translation>The computer could not be put to sleep: %1</translation>
    </message>
    <message id="step.mount">
        <source>Mounting…</source>
        <translation>Mounting…</translation>
    </message>
    <message id="step.mounted">
        <source>Mounted.</source>
        <translation>Mounted.</translation>
    </message>
    <message id="step.reopen">
        <source>Reopening %1…</source>
        <translation>Reopening %1…</translation>
    </message>
    <message id="step.reopened">
        <source>Applications reopened.</source>
        <translation>Applications reopened.</translation>
    </message>
    <message id="state.held">
        <source>In use — not safe to remove</source>
        <translation>In use — not safe to remove</translation>
    </message>
    <message id="state.held.hint">
        <source>The drive is unmounted, but the programs below still hold files on it. “%1” asks them to quit.</source>
        <translation>The drive is unmounted, but the programs below still hold files on it. “%1” asks them to quit.</translation>
    </message>
    <message id="step.waitRelease">
        <source>Waiting for them to let go: you will be told when the drive can be unplugged.</source>
        <translation>Waiting for them to let go: you will be told when the drive can be unplugged.</translation>
    </message>
    <message id="detail.idleDaemon">
        <source>idle build daemon</source>
        <translation>idle build daemon</translation>
    </message>
    <message id="error.stillMounted">
        <source>a volume is still mounted at %1</source>
        <translation>a volume is still mounted at %1</translation>
    </message>
    <message id="action.quitHolders">
        <source>Quit these</source>
        <translation>Quit these</translation>
    </message>
    <message id="row.process">
        <source>process %1</source>
        <translation>process %1</translation>
    </message>
    <message id="detail.unsavedChanges">
        <source>may have unsaved changes to %1</source>
        <translation>may have unsaved changes to %1</translation>
    </message>
    <message id="detail.answerThere">
        <source>it is asking you something: answer it there</source>
        <translation>it is asking you something: answer it there</translation>
    </message>
    <message id="detail.questionOpen">
        <source>it has a question open: answer it first</source>
        <translation>it has a question open: answer it first</translation>
    </message>
    <message id="detail.didNotQuit">
        <source>it did not quit; save your work in it and close it</source>
        <translation>it did not quit; save your work in it and close it</translation>
    </message>
    <message id="detail.didNotStop">
        <source>it did not stop when asked; end it yourself (kill -KILL %1)</source>
        <translation>it did not stop when asked; end it yourself (kill -KILL %1)</translation>
    </message>
    <message id="detail.cannotAsk">
        <source>it cannot be asked to quit; save your work in it and close it</source>
        <translation>it cannot be asked to quit; save your work in it and close it</translation>
    </message>
    <message id="reason.shellFolder">
        <source>a shell is in a folder of the drive; leave the folder in it (cd ~)</source>
        <translation>a shell is in a folder of the drive; leave the folder in it (cd ~)</translation>
    </message>
    <message id="detail.busy">
        <source>busy</source>
        <translation>busy</translation>
    </message>
    <message id="error.unmount">
        <source>Could not unmount: %1</source>
        <translation>Could not unmount: %1</translation>
    </message>
    <message id="error.mount">
        <source>Could not mount: %1</source>
        <translation>Could not mount: %1</translation>
    </message>
    <message id="action.detach">
        <source>Detach</source>
        <translation>Detach</translation>
    </message>
    <message id="action.detachSleep">
        <source>Detach &amp; Sleep</source>
        <translation>Detach &amp; Sleep</translation>
    </message>
    <message id="action.reopenNow">
        <source>Reopen now</source>
        <translation>Reopen now</translation>
    </message>
    <message id="action.reattach">
        <source>Mount again</source>
        <translation>Mount again</translation>
    </message>
    <message id="action.quitAndDetach">
        <source>Quit these and detach</source>
        <translation>Quit these and detach</translation>
    </message>
    <message id="action.retry">
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message id="action.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="action.force">
        <source>Force</source>
        <translation>Force</translation>
    </message>
    <message id="action.quit">
        <source>Quit Tarnwick</source>
        <translation>Quit Tarnwick</translation>
    </message>
    <message id="setting.autoMount">
        <source>Mount again after wake</source>
        <translation>Mount again after wake</translation>
    </message>
    <message id="setting.reopen">
        <source>Reopen apps after mounting</source>
        <translation>Reopen apps after mounting</translation>
    </message>
    <message id="setting.login">
        <source>Start at login</source>
        <translation>Start at login</translation>
    </message>
    <message id="setting.disk">
        <source>Drive</source>
        <translation>Drive</translation>
    </message>
    <message id="blocked.title">
        <source>Still in use by:</source>
        <translation>Still in use by:</translation>
    </message>
    <message id="blocked.hint">
        <source>“%1” asks applications to quit and stops programs that only read or sit in a folder there; copies and terminal programs are waited for. “%2” unmounts at once: what is not saved is lost.</source>
        <translation>“%1” asks applications to quit and stops programs that only read or sit in a folder there; copies and terminal programs are waited for. “%2” unmounts at once: what is not saved is lost.</translation>
    </message>
    <message id="pending.format">
        <source>To reopen: %1</source>
        <translation>To reopen: %1</translation>
    </message>
    <message id="pending.after">
        <source>Reopens after mounting: %1</source>
        <translation>Reopens after mounting: %1</translation>
    </message>
    <message id="notify.safe.title">
        <source>Safe to remove</source>
        <translation>Safe to remove</translation>
    </message>
    <message id="notify.safe.body">
        <source>%1 can be unplugged now.</source>
        <translation>%1 can be unplugged now.</translation>
    </message>
    <message id="reason.folder">
        <source>its working folder is on the drive</source>
        <translation>its working folder is on the drive</translation>
    </message>
    <message id="daemon.gradle">
        <source>Gradle daemon</source>
        <translation>Gradle daemon</translation>
    </message>
    <message id="daemon.kotlin">
        <source>Kotlin daemon</source>
        <translation>Kotlin daemon</translation>
    </message>
    <message id="daemon.tracker">
        <source>Tracker file indexer</source>
        <translation>Tracker file indexer</translation>
    </message>
    <message id="daemon.baloo">
        <source>Baloo file indexer</source>
        <translation>Baloo file indexer</translation>
    </message>
    <message id="daemon.gvfsTrash">
        <source>File manager&apos;s trash helper</source>
        <translation>File manager&apos;s trash helper</translation>
    </message>
    <message id="daemon.gvfsMetadata">
        <source>File manager&apos;s metadata helper</source>
        <translation>File manager&apos;s metadata helper</translation>
    </message>
    <message id="daemon.documentPortal">
        <source>Flatpak document portal</source>
        <translation>Flatpak document portal</translation>
    </message>
    <message id="detail.documentPortal">
        <source>lends a file of the drive to a Flatpak application; close the file in that application</source>
        <translation>lends a file of the drive to a Flatpak application; close the file in that application</translation>
    </message>
    <message id="capacity.format">
        <source>%1 free of %2</source>
        <translation>%1 free of %2</translation>
    </message>
    <message id="detail.openFiles" numerus="yes">
        <source>%n open files</source>
        <translation>
            <numerusform>%n open file</numerusform>
            <numerusform>%n open files</numerusform>
        </translation>
    </message>
    <message id="detail.reading" numerus="yes">
        <source>reading %n files</source>
        <translation>
            <numerusform>reading %n file</numerusform>
            <numerusform>reading %n files</numerusform>
        </translation>
    </message>
    <message id="detail.writing" numerus="yes">
        <source>writing %n files</source>
        <translation>
            <numerusform>writing %n file</numerusform>
            <numerusform>writing %n files</numerusform>
        </translation>
    </message>
    <message id="error.scan">
        <source>Could not find out what is using the drive, so it was left mounted: %1. Try again; if this keeps happening, check that lsof and ps are installed and work.</source>
        <translation>Could not find out what is using the drive, so it was left mounted: %1. Try again; if this keeps happening, check that lsof and ps are installed and work.</translation>
    </message>
    <message id="row.loopDevice">
        <source>Loop device %1</source>
        <translation>Loop device %1</translation>
    </message>
    <message id="detail.loopDevice">
        <source>backed by %2 — detach it with “udisksctl loop-delete -b %1”</source>
        <translation>backed by %2 — detach it with “udisksctl loop-delete -b %1”</translation>
    </message>
    <message id="row.swapFile">
        <source>Swap file %1</source>
        <translation>Swap file %1</translation>
    </message>
    <message id="row.swapPartition">
        <source>Swap partition %1</source>
        <translation>Swap partition %1</translation>
    </message>
    <message id="detail.swap">
        <source>in use as swap — turn it off with “swapoff %1”</source>
        <translation>in use as swap — turn it off with “swapoff %1”</translation>
    </message>
    <message id="row.mappedDevice">
        <source>Mapped device %1 (%2)</source>
        <translation>Mapped device %1 (%2)</translation>
    </message>
    <message id="detail.mappedDevice">
        <source>built on this drive — close it with “dmsetup remove %1”</source>
        <translation>built on this drive — close it with “dmsetup remove %1”</translation>
    </message>
    <message id="row.stackedDevice">
        <source>Device %1</source>
        <translation>Device %1</translation>
    </message>
    <message id="detail.stackedDevice">
        <source>built on this drive — stop it with “mdadm --stop %1”</source>
        <translation>built on this drive — stop it with “mdadm --stop %1”</translation>
    </message>
    <message id="row.unseen">
        <source>Held by something Tarnwick cannot see</source>
        <translation>Held by something Tarnwick cannot see</translation>
    </message>
    <message id="detail.unseen">
        <source>a program of another user or of the system — close other users’ programs, or run “tarnwick --plan” as root to see what it is</source>
        <translation>a program of another user or of the system — close other users’ programs, or run “tarnwick --plan” as root to see what it is</translation>
    </message>
    <message id="row.scanFailed">
        <source>Could not find out what holds the drive</source>
        <translation>Could not find out what holds the drive</translation>
    </message>
    <message id="detail.scanFailed">
        <source>%1. Quit the programs that may use the drive, or try again.</source>
        <translation>%1. Quit the programs that may use the drive, or try again.</translation>
    </message>
    <message id="error.unmountUnexplained">
        <source>Could not unmount: %1. What holds the drive could not be found out either: %2. Quit the programs that may use the drive and try again; nothing was forced.</source>
        <translation>Could not unmount: %1. What holds the drive could not be found out either: %2. Quit the programs that may use the drive and try again; nothing was forced.</translation>
    </message>
    <message id="detail.unseenKernel">
        <source>no program holds it, so the system does, perhaps with a swap file on it that lost its path when it was detached — mount it again to see what it is</source>
        <translation>no program holds it, so the system does, perhaps with a swap file on it that lost its path when it was detached — mount it again to see what it is</translation>
    </message>
    <message id="row.fileSystemOpen">
        <source>The file system on %1 is still open</source>
        <translation>The file system on %1 is still open</translation>
    </message>
    <message id="row.mountedElsewhere">
        <source>Mounted again at %1 in another namespace</source>
        <translation>Mounted again at %1 in another namespace</translation>
    </message>
    <message id="detail.mountedElsewhere">
        <source>by %1 (process %2), a program of another user or of the system — only an administrator can end it</source>
        <translation>by %1 (process %2), a program of another user or of the system — only an administrator can end it</translation>
    </message>
    <message id="row.deviceNamed">
        <source>%1 (process %2)</source>
        <translation>%1 (process %2)</translation>
    </message>
    <message id="detail.deviceNamed">
        <source>uses the drive’s device %1 — a program of another user or of the system (a file system’s own program ends once the last file on the drive is closed); wait for it, or ask an administrator</source>
        <translation>uses the drive’s device %1 — a program of another user or of the system (a file system’s own program ends once the last file on the drive is closed); wait for it, or ask an administrator</translation>
    </message>
    <message id="detail.loopDeviceAdmin">
        <source>backed by %2 — detach it with “udisksctl loop-delete -b %1” (an administrator’s password is asked when another user set it up)</source>
        <translation>backed by %2 — detach it with “udisksctl loop-delete -b %1” (an administrator’s password is asked when another user set it up)</translation>
    </message>
    <message id="detail.swapAdmin">
        <source>in use as swap — an administrator can turn it off with “sudo swapoff %1”</source>
        <translation>in use as swap — an administrator can turn it off with “sudo swapoff %1”</translation>
    </message>
    <message id="state.unconfirmed">
        <source>Cannot confirm that nothing uses the drive</source>
        <translation>Cannot confirm that nothing uses the drive</translation>
    </message>
    <message id="state.unconfirmed.hint">
        <source>The drive was detached while programs used it, and Tarnwick cannot see whether they have let go: your user may not look into other users’ programs. Keep it connected until those programs have ended, or restart the computer before unplugging it; Tarnwick tells you when it can confirm it is safe.</source>
        <translation>The drive was detached while programs used it, and Tarnwick cannot see whether they have let go: your user may not look into other users’ programs. Keep it connected until those programs have ended, or restart the computer before unplugging it; Tarnwick tells you when it can confirm it is safe.</translation>
    </message>
    <message id="step.writing">
        <source>Writing the data to the drive: %1 written</source>
        <translation>Writing the data to the drive: %1 written</translation>
    </message>
    <message id="step.writingRate">
        <source>, %1/s, at most %2 left</source>
        <translation>, %1/s, at most %2 left</translation>
    </message>
    <message id="step.writingTime">
        <source>, about %1 at most</source>
        <translation>, about %1 at most</translation>
    </message>
    <message id="time.seconds">
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message id="time.minutes">
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message id="step.quitCancelled">
        <source>Detach cancelled: the drive stays mounted.</source>
        <translation>Detach cancelled: the drive stays mounted.</translation>
    </message>
    <message id="step.writeCancelled">
        <source>Cancelled while the data was being written: the drive stays mounted, nothing is lost, and the writing goes on by itself.</source>
        <translation>Cancelled while the data was being written: the drive stays mounted, nothing is lost, and the writing goes on by itself.</translation>
    </message>
    <message id="step.dataWritten">
        <source>All the data copied is now on the drive.</source>
        <translation>All the data copied is now on the drive.</translation>
    </message>
    <message id="state.writing">
        <source>Writing to the drive…</source>
        <translation>Writing to the drive…</translation>
    </message>
    <message id="action.cancelWriting">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="error.unmountNoReply">
        <source>The disk service did not answer in time while unmounting the drive (%1). Nothing was forced; the drive’s data had been written out before. Try again in a moment.</source>
        <translation>The disk service did not answer in time while unmounting the drive (%1). Nothing was forced; the drive’s data had been written out before. Try again in a moment.</translation>
    </message>
    <message id="error.reopen">
        <source>Could not reopen %1. Once that is fixed, start it from the applications menu.</source>
        <translation>Could not reopen %1. Once that is fixed, start it from the applications menu.</translation>
    </message>
    <message id="error.reopenApp">
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message id="error.reopenDocuments">
        <source>%1 with %2</source>
        <translation>%1 with %2</translation>
    </message>
    <message id="reason.entryMissing">
        <source>its desktop entry %1 is gone</source>
        <translation>its desktop entry %1 is gone</translation>
    </message>
    <message id="reason.execEmpty">
        <source>its desktop entry names no program to start</source>
        <translation>its desktop entry names no program to start</translation>
    </message>
    <message id="reason.execQuote">
        <source>the command line of its desktop entry leaves a quote open</source>
        <translation>the command line of its desktop entry leaves a quote open</translation>
    </message>
    <message id="reason.execUnknownCode">
        <source>the command line of its desktop entry has the unknown field code %1</source>
        <translation>the command line of its desktop entry has the unknown field code %1</translation>
    </message>
    <message id="reason.execMisplacedCode">
        <source>the command line of its desktop entry uses the field code %1 where desktop entries may not</source>
        <translation>the command line of its desktop entry uses the field code %1 where desktop entries may not</translation>
    </message>
    <message id="reason.noTerminal">
        <source>it runs in a terminal, and none is installed: install one, such as xterm</source>
        <translation>it runs in a terminal, and none is installed: install one, such as xterm</translation>
    </message>
    <message id="reason.programMissing">
        <source>its program %1 is not installed</source>
        <translation>its program %1 is not installed</translation>
    </message>
    <message id="reason.programDenied">
        <source>its program %1 may not be run: check its permissions</source>
        <translation>its program %1 may not be run: check its permissions</translation>
    </message>
    <message id="reason.startFailed">
        <source>its program %1 could not start: %2</source>
        <translation>its program %1 could not start: %2</translation>
    </message>
    <message id="reason.folderMissing">
        <source>its working folder %1 cannot be entered: %2</source>
        <translation>its working folder %1 cannot be entered: %2</translation>
    </message>
    <message id="state.locked">
        <source>Locked — unlock to use it</source>
        <translation>Locked — unlock to use it</translation>
    </message>
    <message id="state.encrypted">
        <source>Encrypted</source>
        <translation>Encrypted</translation>
    </message>
    <message id="step.unlock">
        <source>Unlocking…</source>
        <translation>Unlocking…</translation>
    </message>
    <message id="error.wrongPassphrase">
        <source>Wrong passphrase: the drive stays locked.</source>
        <translation>Wrong passphrase: the drive stays locked.</translation>
    </message>
    <message id="error.passphraseNeeded">
        <source>Type the drive’s passphrase to unlock it: the keyring does not remember one.</source>
        <translation>Type the drive’s passphrase to unlock it: the keyring does not remember one.</translation>
    </message>
    <message id="error.keyringPassphraseWrong">
        <source>The passphrase the keyring remembers does not fit: type the drive’s passphrase.</source>
        <translation>The passphrase the keyring remembers does not fit: type the drive’s passphrase.</translation>
    </message>
    <message id="error.unlock">
        <source>Could not unlock: %1</source>
        <translation>Could not unlock: %1</translation>
    </message>
    <message id="step.powerOff">
        <source>Powering the drive off…</source>
        <translation>Powering the drive off…</translation>
    </message>
    <message id="step.poweredOff">
        <source>Powered off — safe to remove.</source>
        <translation>Powered off — safe to remove.</translation>
    </message>
    <message id="step.notPoweredOff">
        <source>Safe to remove, but the drive could not be powered off: %1</source>
        <translation>Safe to remove, but the drive could not be powered off: %1</translation>
    </message>
    <message id="setting.powerOff">
        <source>Power off the drive after detaching</source>
        <translation>Power off the drive after detaching</translation>
    </message>
    <message id="setting.powerOff.hint">
        <source>The drive then disappears until it is plugged in again, so it cannot be mounted again from here.</source>
        <translation>The drive then disappears until it is plugged in again, so it cannot be mounted again from here.</translation>
    </message>
    <message id="setting.passphrase">
        <source>Passphrase</source>
        <translation>Passphrase</translation>
    </message>
    <message id="setting.passphraseKeyring">
        <source>Left empty, the passphrase your keyring remembers for the drive is used.</source>
        <translation>Left empty, the passphrase your keyring remembers for the drive is used.</translation>
    </message>
    <message id="action.unlock">
        <source>Unlock and Mount</source>
        <translation>Unlock and Mount</translation>
    </message>
    <message id="row.processes">
        <source>processes %1</source>
        <translation>processes %1</translation>
    </message>
    <message id="tray.describe">
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message id="tray.blocked">
        <source>Detach blocked — programs still use the drive</source>
        <translation>Detach blocked — programs still use the drive</translation>
    </message>
    <message id="tray.failed">
        <source>Something went wrong — open Tarnwick to see what</source>
        <translation>Something went wrong — open Tarnwick to see what</translation>
    </message>
    <message id="action.open">
        <source>Open Tarnwick</source>
        <translation>Open Tarnwick</translation>
    </message>
    <message id="notify.blocked.title">
        <source>%1 is still in use</source>
        <translation>%1 is still in use</translation>
    </message>
    <message id="notify.blocked.body">
        <source>The detach stopped: programs still use the drive. Open Tarnwick to choose what to do.</source>
        <translation>The detach stopped: programs still use the drive. Open Tarnwick to choose what to do.</translation>
    </message>
    <message id="notify.failed.title">
        <source>%1: something went wrong</source>
        <translation>%1: something went wrong</translation>
    </message>
    <message id="notify.held.title">
        <source>%1 is detached but still in use</source>
        <translation>%1 is detached but still in use</translation>
    </message>
    <message id="notify.held.body">
        <source>Do not unplug it yet. Open Tarnwick to see what holds it.</source>
        <translation>Do not unplug it yet. Open Tarnwick to see what holds it.</translation>
    </message>
    <message id="detail.terminalJob">
        <source>in use in %1; finish it there (save and quit), and the detach goes on by itself</source>
        <translation>in use in %1; finish it there (save and quit), and the detach goes on by itself</translation>
    </message>
    <message id="detail.terminalJobElsewhere">
        <source>in use in a terminal; finish it there (save and quit), and the detach goes on by itself</source>
        <translation>in use in a terminal; finish it there (save and quit), and the detach goes on by itself</translation>
    </message>
    <message id="detail.unsavedInTerminal">
        <source>may have unsaved changes to %1; save them and quit it in %2, and the detach goes on by itself</source>
        <translation>may have unsaved changes to %1; save them and quit it in %2, and the detach goes on by itself</translation>
    </message>
    <message id="detail.unsavedProcess">
        <source>may have unsaved changes to %1; save them and close it, and the detach goes on by itself</source>
        <translation>may have unsaved changes to %1; save them and close it, and the detach goes on by itself</translation>
    </message>
    <message id="detail.copying">
        <source>copying to %1; the detach goes on once it has finished</source>
        <translation>copying to %1; the detach goes on once it has finished</translation>
    </message>
    <message id="detail.copyingOf">
        <source>copying to %1, %2; the detach goes on once it has finished</source>
        <translation>copying to %1, %2; the detach goes on once it has finished</translation>
    </message>
    <message id="detail.copyProgress">
        <source>%1 % of %2</source>
        <translation>%1 % of %2</translation>
    </message>
    <message id="detail.copyingSoFar">
        <source>copying to %1, %2 so far; the detach goes on once it has finished</source>
        <translation>copying to %1, %2 so far; the detach goes on once it has finished</translation>
    </message>
    <message id="action.stopCopies">
        <source>Stop the copies</source>
        <translation>Stop the copies</translation>
    </message>
    <message id="stopCopies.confirm.title">
        <source>Stop the copies?</source>
        <translation>Stop the copies?</translation>
    </message>
    <message id="stopCopies.confirm.text">
        <source>Stopping them leaves these files incomplete on the drive: %1</source>
        <translation>Stopping them leaves these files incomplete on the drive: %1</translation>
    </message>
    <message id="force.confirm.title">
        <source>Force the detach?</source>
        <translation>Force the detach?</translation>
    </message>
    <message id="force.confirm.text">
        <source>The programs listed still use the drive. Forcing cuts them off: what they have not saved is lost.</source>
        <translation>The programs listed still use the drive. Forcing cuts them off: what they have not saved is lost.</translation>
    </message>
    <message id="diskFailure.refused">
        <source>The disk service refused without saying why (%1).</source>
        <translation>The disk service refused without saying why (%1).</translation>
    </message>
    <message id="diskFailure.serviceDown">
        <source>The disk service (UDisks2) does not answer on the system bus.</source>
        <translation>The disk service (UDisks2) does not answer on the system bus.</translation>
    </message>
    <message id="diskFailure.serviceBusy">
        <source>The disk service (UDisks2) is busy (it may be writing a drive's data) and did not answer in time.</source>
        <translation>The disk service (UDisks2) is busy (it may be writing a drive's data) and did not answer in time.</translation>
    </message>
    <message id="diskFailure.serviceRefused">
        <source>The disk service (UDisks2) did not list the drives (%1).</source>
        <translation>The disk service (UDisks2) did not list the drives (%1).</translation>
    </message>
    <message id="diskFailure.notAttached">
        <source>No disk named “%1” is attached.</source>
        <translation>No disk named “%1” is attached.</translation>
    </message>
    <message id="diskFailure.noDrive">
        <source>The disk service knows no drive behind %1.</source>
        <translation>The disk service knows no drive behind %1.</translation>
    </message>
    <message id="diskFailure.stillMounted">
        <source>%1 is still mounted at %2.</source>
        <translation>%1 is still mounted at %2.</translation>
    </message>
    <message id="diskFailure.lockRefused">
        <source>The encrypted volume on %1 could not be locked: %2</source>
        <translation>The encrypted volume on %1 could not be locked: %2</translation>
    </message>
    <message id="diskFailure.locked">
        <source>The encrypted volume on disk %1 is locked: unlock it first.</source>
        <translation>The encrypted volume on disk %1 is locked: unlock it first.</translation>
    </message>
    <message id="diskFailure.nothingToMount">
        <source>Disk %1 has no volume that can be mounted.</source>
        <translation>Disk %1 has no volume that can be mounted.</translation>
    </message>
    <message id="diskFailure.passphraseNeeded">
        <source>The keyring remembers no passphrase for %1.</source>
        <translation>The keyring remembers no passphrase for %1.</translation>
    </message>
    <message id="diskFailure.cannotPowerOff">
        <source>The drive cannot be powered off: its connection does not allow it.</source>
        <translation>The drive cannot be powered off: its connection does not allow it.</translation>
    </message>
    <message id="diskFailure.cannotUnlockHere">
        <source>Encrypted volumes cannot be unlocked here.</source>
        <translation>Encrypted volumes cannot be unlocked here.</translation>
    </message>
    <message id="diskFailure.cannotPowerOffHere">
        <source>Drives cannot be powered off here.</source>
        <translation>Drives cannot be powered off here.</translation>
    </message>
    <message id="lookup.serviceBusy">
        <source>The disk service (UDisks2) is busy (it may be writing a drive's data) and did not answer in time; Tarnwick keeps trying.</source>
        <translation>The disk service (UDisks2) is busy (it may be writing a drive's data) and did not answer in time; Tarnwick keeps trying.</translation>
    </message>
    <message id="lookup.serviceDown">
        <source>The disk service (UDisks2) does not answer on the system bus, so no drive can be seen or detached. Start it (systemctl start udisks2) and try again.</source>
        <translation>The disk service (UDisks2) does not answer on the system bus, so no drive can be seen or detached. Start it (systemctl start udisks2) and try again.</translation>
    </message>
    <message id="lookup.serviceRefused">
        <source>The disk service (UDisks2) did not list the drives (%1), so no drive can be seen or detached.</source>
        <translation>The disk service (UDisks2) did not list the drives (%1), so no drive can be seen or detached.</translation>
    </message>
    <message id="lookup.sameUuid">
        <source>More than one attached volume carries the UUID %1 (%2), so Tarnwick acts on none of them. Unplug the copy, or give one of them a new UUID.</source>
        <translation>More than one attached volume carries the UUID %1 (%2), so Tarnwick acts on none of them. Unplug the copy, or give one of them a new UUID.</translation>
    </message>
    <message id="reason.protectedFolder">
        <source>its working folder is on the drive; Tarnwick never closes it: close its windows there yourself</source>
        <translation>its working folder is on the drive; Tarnwick never closes it: close its windows there yourself</translation>
    </message>
    <message id="reason.protectedReading">
        <source>reads a file on the drive; Tarnwick never closes it: close that file or its window yourself</source>
        <translation>reads a file on the drive; Tarnwick never closes it: close that file or its window yourself</translation>
    </message>
</context>
</TS>
