/*
 * Gives the start-up its slots for the shell and the local servers, and a shell that works without
 * windows by writing to the log. The two update calls of the base class and start_windows first
 * ask the presentation probe, and go no further when it answers. start_windows then either logs
 * and calls quit, for a setup, or starts the drain and calls the main callback. stop ends the
 * drain, and the destructor calls it too.
 */
#include "app/startup/startupshell.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/presentationprobe.h"
#include "MiscClasses/serviceslot.h"
#include "gui/shell/guiupdater.h"

serviceslot<startupshell>& startupshell_slot()
{
    static serviceslot<startupshell> slot;
    return slot;
}

bool startupshell::ask_install_update()
{
    // For a probe, false keeps the update from being installed: the caller learns the route, not a
    // consent.
    if (presentationprobe::answered(presentationprobe::route::logged))
        return false;
    logger::log("[APP] Mise a jour verifiee installee sans question : aucune fenetre pour la poser");
    return true;
}

void startupshell::update_in_progress(const std::string& title, const std::string& text)
{
    if (presentationprobe::answered(presentationprobe::route::logged))
        return;
    logger::log("[APP] " + title + " : " + text);
}

serviceslot<localservers>& localservers_slot()
{
    static serviceslot<localservers> slot;
    return slot;
}

headless_shell::headless_shell(std::function<void()> start_main, std::function<void()> quit)
    : start_main_(std::move(start_main)), quit_(std::move(quit))
{
}

headless_shell::~headless_shell()
{
    stop();
}

void headless_shell::stop()
{
    if (drain_)
        drain_->stop();
}

void headless_shell::start_windows(bool setup)
{
    if (presentationprobe::answered(presentationprobe::route::logged))
        return;
    if (setup) {
        logger::warning_log(
            "[APP] Configuration initiale necessaire : aucune interface graphique pour l'afficher, "
            "fin du programme");
        if (quit_)
            quit_();
        return;
    }
    logger::log("[APP] Demarrage sans interface graphique");
    // Created on the first start only; a later call goes straight to the main callback.
    if (!drain_) {
        // Nobody shows the counters or the connection: the defaults do.
        drain_ = std::make_unique<GuiUpdater>(guiupdater_sources{});
        // With a direct connection the lambda runs at once in the emitting thread, so quit_ must
        // bear being called from there.
        QObject::connect(
            drain_.get(), &GuiUpdater::askAppToQuit, drain_.get(),
            [this] {
                if (quit_)
                    quit_();
            },
            Qt::DirectConnection);
        drain_->start();
    }
    if (start_main_)
        start_main_();
}

void headless_shell::initialisation_done()
{
    logger::log("[APP] Initialisation terminee");
}

void headless_shell::helper_installation_needed(bool needed)
{
    logger::log(std::string("[APP] Installation des utilitaires demandee : ") + (needed ? "oui" : "non"));
}

void headless_shell::deleted_files_after_init(const std::string& report)
{
    logger::log("[APP] Elements locaux supprimes par la premiere synchronisation : " + report);
}
