# The configuration dialog of the Quenby adapters: the set-up directory, the
# scripts to write, the conversion server, and the way into the recipe
# editor. Values live in the global array main, which the program reads.

proc quenbyConfigMain {} {
    global main ktuCfg
    set w .cfg
    toplevel $w
    wm title $w "$main(adapterTitle) - configuration"
    ktuIconSet $w
    foreach {name default} {batch 0 worker 0 serverHost "" serverPort "" workerAlias ""
                             csVersion 11.2 setupDirectory ""} {
        if {![info exists main($name)]} { set main($name) $default }
    }
    set ktuCfg(status) ""
    set form [frame $w.form]
    ktuField $form 0 "Set-up directory" {entry -textvariable main(setupDirectory)}
    ktuField $form 1 "Scripts" quenbyConfigScripts
    ktuField $form 2 "Server host" {entry -textvariable main(serverHost)}
    ktuField $form 3 "Server port" {entry -textvariable main(serverPort)}
    ktuField $form 4 "Server release" quenbyConfigRelease
    if {[info exists main(kcnfConfigAliasWorker)] && $main(kcnfConfigAliasWorker) == 1} {
        ktuField $form 5 "Worker alias" {entry -textvariable main(workerAlias)}
    }
    label $w.status -textvariable ktuCfg(status) -anchor w -justify left
    ktuButtons $w.buttons {
        write "Write" quenbyConfigWrite
        edit "Edit recipe" quenbyConfigEdit
        close "Close" {destroy .cfg}
    }
    pack $form -fill x
    pack $w.status -fill x -padx 4
    pack $w.buttons
    if {![kcnfConfigExists $main(setupDirectory)]} { $w.buttons.edit configure -state disabled }
    tkwait window $w
}

proc quenbyConfigScripts {path} {
    frame $path
    checkbutton $path.batch -text "Batch" -variable main(batch)
    checkbutton $path.worker -text "Worker" -variable main(worker)
    pack $path.batch $path.worker -side left
    return $path
}

proc quenbyConfigRelease {path} {
    tixComboBox $path -variable main(csVersion) -editable false
    foreach label {11.2 10.2 10.1 10.0 9.1 9.0 8.0 7.x} { $path insert end $label }
    return $path
}

# Writes the configuration; 1 when written. The reason of a refusal is shown.
proc quenbyConfigWrite {} {
    global main ktuCfg
    if {[kcnfConfigCheckDirectory $main(setupDirectory)] != 0} {
        set ktuCfg(status) $main(error)
        return 0
    }
    if {$main(workerAlias) ne ""} {
        set main(useAlias) 1
    } else {
        unset -nocomplain main(useAlias)
    }
    if {![kcnfConfigSetup]} {
        set ktuCfg(status) "Not written: $main(error)"
        return 0
    }
    set ktuCfg(status) "Configuration written to $main(setupDirectory)"
    .cfg.buttons.edit configure -state normal
    return 1
}

proc quenbyConfigEdit {} {
    global main
    kcnfConfigEditRecipe [file join $main(setupDirectory) $main(adapterName).rcp] .cfg
}
