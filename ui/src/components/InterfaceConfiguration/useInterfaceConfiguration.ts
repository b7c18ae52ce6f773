import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import {
  checkCertificateFile,
  followEmulators,
  getGroups,
  getInterfaceConfiguration,
  getStoredCertificate,
  isCertificatePresent,
  isInterfaceProcessRunning,
  killInterfaceProcess,
  openCertificateDialog,
  setInterfaceConfiguration,
  spawnInterfaceProcess,
  splitFailure,
  storeCommunicatorCertificate,
} from '../../api';
import type {
  CertificateSummary,
  CreatableInterface,
  CryptographicInterface,
  EmulatorState,
  FrontEndInterfaceConfiguration,
  Group,
  ToolEntry,
} from '../../api/types';
import { errorText } from '../../api/webkit';
import type { Reason } from '../FieldReason/FieldReason';
import type { GroupsStatus } from '../GroupSelect/GroupSelect';
import { hostOption, type HostOption } from '../HostSelect/HostSelect';
import { notifyError, notifyPending, notifySuccess } from '../Notifications/notify';
import {
  DEFAULT_HOSTS,
  initialConfiguration,
  normalized,
  processInterface,
  sameConfiguration,
  validationError,
  type FormField,
} from './configuration';

// The reason of each field whose last action failed, shown under that field. A validation's
// reason goes at the next Apply.
export type FieldReasons = Partial<Record<FormField, Reason & { validation?: boolean }>>;

export interface InterfaceConfigurationInput {
  canBeDisabled: boolean;
  interfaceType: CryptographicInterface;
  // Absent until the page has chosen an entry: nothing is loaded or saved then.
  tool?: ToolEntry;
  // Told when a configuration for `tool` has been saved.
  onSaved?: (tool: ToolEntry) => void;
}

export interface InterfaceConfigurationState {
  current: FrontEndInterfaceConfiguration;
  groups: Group[];
  groupsStatus: GroupsStatus;
  isUploaded: boolean;
  hostOptions: HostOption[];
  // The file chosen for the current host and not yet stored, if any.
  chosenPath: string | null;
  // The chosen file's certificate, or else the stored one, when known.
  certificateSummary: CertificateSummary | null;
  showProcessWarning: boolean;
  // What the warning says when the emulator ended by itself (the back end's reason as detail);
  // null for the plain warning.
  processWarning: Reason | null;
  // The on/off state shown differs from the stored one: it takes effect on Apply.
  enabledPending: boolean;
  reasons: FieldReasons;
  setEnabled: (enabled: boolean) => void;
  chooseHost: (host: string) => void;
  createHost: (host: string) => void;
  chooseGroup: (groupId: string) => void;
  chooseCertificate: () => void;
  retryGroups: () => void;
  apply: (event: FormEvent) => void;
}

// A certificate file the user chose for a host. The back end has read a certificate from it; it
// is stored only by Apply, so until then every other form and the adapters keep the stored one.
interface StagedCertificate {
  host: string;
  path: string;
  summary: CertificateSummary;
}

const EMULATOR_NAMES: Record<CreatableInterface, string> = {
  webauthn: 'FIDO emulator',
  pcsc: 'PC/SC emulator',
};

// "PC/SC emulator stopped" and the back end's reason, as the tray says it.
export function emulatorWarning(creatable: CreatableInterface, state: EmulatorState | null): Reason | null {
  if (state === null || state.reason === null) return null;
  const name = EMULATOR_NAMES[creatable];
  if (state.running) return { title: `${name} restarted after it stopped`, detail: state.reason };
  return { title: `${name} stopped${state.restarting ? ', restarting' : ''}`, detail: state.reason };
}

function failureOf(reason: unknown) {
  return splitFailure(errorText(reason));
}

// A failure as a field shows it: the page's fixed line, then the back end's reason, or else its
// own first line when that says more than the fixed one.
function reasonOf(title: string, reason: unknown): Reason {
  const failure = failureOf(reason);
  return { title, detail: failure.reason ?? (failure.message === title ? null : failure.message) };
}

// A failure whose first line from the back end is the fixed line itself.
function ownReason(reason: unknown): Reason {
  const failure = failureOf(reason);
  return { title: failure.message, detail: failure.reason };
}

// State and back-end traffic of one configuration form. Replies that belong
// to a host the user has since left, or to a form that is gone, are dropped.
export function useInterfaceConfiguration({
  canBeDisabled,
  interfaceType,
  tool,
  onSaved,
}: InterfaceConfigurationInput): InterfaceConfigurationState {
  const creatable = processInterface(interfaceType);
  const [current, setCurrent] = useState(() => initialConfiguration(canBeDisabled));
  const [applied, setApplied] = useState(() => initialConfiguration(canBeDisabled));
  const [groups, setGroups] = useState<Group[]>([]);
  const [groupsStatus, setGroupsStatus] = useState<GroupsStatus>({ kind: 'idle' });
  // What the back end answered for the current host: whether it stores a certificate, and that
  // certificate's summary.
  const [isStored, setIsStored] = useState(false);
  const [storedSummary, setStoredSummary] = useState<CertificateSummary | null>(null);
  const [staged, setStaged] = useState<StagedCertificate | null>(null);
  const [hostOptions, setHostOptions] = useState(() => DEFAULT_HOSTS.map(hostOption));
  const [isProcessRunning, setProcessRunning] = useState(true);
  const [processState, setProcessState] = useState<EmulatorState | null>(null);
  // The emulator ended by itself and will not be restarted: read by a load that answers later.
  const givenUpRef = useRef(false);
  const [reasons, setReasons] = useState<FieldReasons>({});

  // Read by replies that arrive later; state would be stale in their closures.
  const hostRef = useRef('');
  const aliveRef = useRef(false);
  const stagedRef = useRef<StagedCertificate | null>(null);
  // Only the latest fetch may set the group list: an earlier one may answer last.
  const fetchRef = useRef(0);
  // The configuration the back end holds, as far as this form knows.
  const storedRef = useRef(initialConfiguration(canBeDisabled));
  // Applies run one after another; each has a number, the latest one sets what counts as applied.
  const queueRef = useRef<Promise<void>>(Promise.resolve());
  const applySeqRef = useRef(0);
  useEffect(() => {
    aliveRef.current = true;
    return () => {
      aliveRef.current = false;
    };
  }, []);

  const isCurrentHost = useCallback((host: string) => aliveRef.current && hostRef.current === host, []);

  const setReason = useCallback((field: FormField, reason: Reason | null) => {
    setReasons((all) => {
      if (reason === null && all[field] === undefined) return all;
      const next = { ...all };
      if (reason === null) delete next[field];
      else next[field] = reason;
      return next;
    });
  }, []);

  const stagedFor = (host: string) => (staged !== null && staged.host === host ? staged : null);

  const loadGroups = useCallback(
    async (host: string) => {
      let present: boolean;
      try {
        present = await isCertificatePresent(host);
      } catch {
        return;
      }
      if (!isCurrentHost(host)) return;
      setIsStored(present);
      const chosen = stagedRef.current?.host === host ? stagedRef.current.path : undefined;
      if (!present && chosen === undefined) {
        setStoredSummary(null);
        return;
      }
      const fetch = ++fetchRef.current;
      const isLatest = () => isCurrentHost(host) && fetchRef.current === fetch;
      setGroupsStatus({ kind: 'loading' });
      setReason('group', null);
      const fetched = getGroups(host, chosen);
      if (present) {
        getStoredCertificate(host).then(
          (summary) => {
            if (isCurrentHost(host)) setStoredSummary(summary);
          },
          () => {
            if (isCurrentHost(host)) setStoredSummary(null);
          },
        );
      }
      try {
        const list = await fetched;
        if (!isLatest()) return;
        setGroups(list);
        setGroupsStatus({ kind: 'loaded' });
      } catch (reason) {
        if (!isLatest()) return;
        // An earlier list would pass for this fetch's answer.
        setGroups([]);
        setGroupsStatus({ kind: 'failed' });
        setReason('group', reasonOf(`Failed to fetch groups from "${host}"`, reason));
      }
    },
    [isCurrentHost, setReason],
  );

  const refreshProcessState = useCallback(() => {
    if (creatable === null) return;
    isInterfaceProcessRunning(creatable).then(
      (running) => {
        if (aliveRef.current) setProcessRunning(running);
      },
      () => undefined,
    );
  }, [creatable]);

  // The back end tells when the emulator ends by itself, is restarted or is given up on. Given up
  // on, it is off: the switch says so, and switching it on again starts it.
  useEffect(() => {
    if (creatable === null) return;
    return followEmulators((report) => {
      if (!aliveRef.current) return;
      const state = report[creatable];
      setProcessRunning(state.running);
      setProcessState(state);
      givenUpRef.current = !state.running && !state.restarting && state.reason !== null;
      if (givenUpRef.current) {
        storedRef.current = { ...storedRef.current, isEnabled: false };
        setApplied((a) => (a.isEnabled ? { ...a, isEnabled: false } : a));
        setCurrent((c) => (c.isEnabled ? { ...c, isEnabled: false } : c));
      }
    });
  }, [creatable]);

  useEffect(() => {
    if (tool === undefined) return;
    const load = async () => {
      let stored: FrontEndInterfaceConfiguration | null;
      try {
        stored = await getInterfaceConfiguration(interfaceType, tool.tool);
      } catch {
        return;
      }
      // The call layer hands back a fresh object with the fields in order.
      if (stored === null || !aliveRef.current) return;
      const host = stored.communicatorHostname;
      const certificate = isCertificatePresent(host);
      hostRef.current = host;
      // An emulator given up on is off, whatever was stored.
      const shown = givenUpRef.current && canBeDisabled ? { ...stored, isEnabled: false } : stored;
      setCurrent(shown);
      setApplied(shown);
      // Switching it on again starts it.
      storedRef.current = shown;
      refreshProcessState();
      let present: boolean;
      try {
        present = await certificate;
      } catch {
        return;
      }
      if (!isCurrentHost(host)) return;
      setIsStored(present);
      void loadGroups(host);
    };
    void load();
  }, [interfaceType, tool, canBeDisabled, refreshProcessState, loadGroups, isCurrentHost]);

  const setEnabled = (enabled: boolean) => {
    setReason('enable', null);
    setCurrent((c) => ({ ...c, isEnabled: enabled }));
  };

  // Whatever was known of the previous host goes; the new host's certificate and groups are asked.
  const switchHost = (host: string) => {
    hostRef.current = host;
    fetchRef.current += 1;
    setGroups([]);
    setGroupsStatus({ kind: 'idle' });
    setIsStored(false);
    setStoredSummary(null);
    // What was said of the previous host's certificate and groups is not true of this one.
    setReasons(({ enable, save }) => ({ ...(enable && { enable }), ...(save && { save }) }));
    setCurrent((c) => ({ ...c, communicatorHostname: host, selectedGroup: '' }));
    void loadGroups(host);
  };

  const chooseHost = (host: string) => switchHost(host);

  const createHost = (host: string) => {
    setHostOptions((options) => [...options, hostOption(host)]);
    switchHost(host);
  };

  const chooseGroup = (groupId: string) => {
    setReason('group', null);
    setCurrent((c) => ({ ...c, selectedGroup: groupId }));
  };

  const chooseCertificate = () => {
    const pick = async () => {
      let path: string | null;
      try {
        path = await openCertificateDialog(hostRef.current);
      } catch {
        return;
      }
      if (!path || !aliveRef.current) return;
      const host = hostRef.current;
      setReason('certificate', null);
      let summary: CertificateSummary;
      try {
        summary = await checkCertificateFile(path);
      } catch (reason) {
        // Nothing is staged or stored: the form keeps what it had.
        if (isCurrentHost(host)) setReason('certificate', ownReason(reason));
        return;
      }
      if (!isCurrentHost(host)) return;
      const chosen = { host, path, summary };
      stagedRef.current = chosen;
      setStaged(chosen);
      void loadGroups(host);
    };
    void pick();
  };

  const retryGroups = () => void loadGroups(hostRef.current);

  // Stores the chosen certificate for its host; false, with the reason under the button, when
  // that fails.
  const storeStaged = (pending: StagedCertificate) =>
    storeCommunicatorCertificate(pending.path, pending.host).then(
      () => {
        if (stagedRef.current === pending) stagedRef.current = null;
        setStaged((s) => (s === pending ? null : s));
        if (isCurrentHost(pending.host)) {
          setIsStored(true);
          setStoredSummary(pending.summary);
        }
        return true;
      },
      (reason) => {
        if (isCurrentHost(pending.host)) setReason('certificate', ownReason(reason));
        return false;
      },
    );

  // Starts or stops the interface's process; the on/off state that runs afterwards. A failure's
  // reason stands by the switch, and the switch shows what runs.
  const changeProcess = async (interfaceName: CreatableInterface, enable: boolean) => {
    const change = enable ? spawnInterfaceProcess(interfaceName) : killInterfaceProcess(interfaceName);
    notifyPending(change, {
      pending: 'Toggling interface process...',
      success: 'Interface process toggled successfully',
      error: 'Could not toggle interface process',
    });
    try {
      await change;
      refreshProcessState();
      return enable;
    } catch (reason) {
      let running = !enable;
      try {
        running = await isInterfaceProcessRunning(interfaceName);
      } catch {
        // Then the state before the change is taken to run on.
      }
      if (aliveRef.current) {
        setProcessRunning(running);
        setReason('enable', reasonOf('Could not toggle interface process', reason));
        setCurrent((c) => (c.isEnabled === enable ? { ...c, isEnabled: running } : c));
      }
      return running;
    }
  };

  // One Apply, after every earlier one has ended: the chosen certificate first (nothing else
  // changes when it cannot be stored), then the process change when the on/off state differs
  // from the stored one, then the configuration with the on/off state that runs, so a failed
  // process change still saves the host and group.
  const run = async (configuration: FrontEndInterfaceConfiguration, pending: StagedCertificate | null, seq: number) => {
    if (tool === undefined) return;
    const saved = tool;
    const isLatest = () => applySeqRef.current === seq;
    const revert = () => {
      if (aliveRef.current && isLatest()) setApplied(storedRef.current);
    };
    if (pending !== null && !(await storeStaged(pending))) {
      revert();
      return;
    }
    let toSave = configuration;
    if (creatable !== null && configuration.isEnabled !== storedRef.current.isEnabled) {
      toSave = { ...configuration, isEnabled: await changeProcess(creatable, configuration.isEnabled) };
    }
    // Only the switch changed, and it could not: nothing else to save. (A stored certificate is
    // confirmed by the save.)
    if (pending === null && sameConfiguration(toSave, storedRef.current)) {
      revert();
      return;
    }
    try {
      await setInterfaceConfiguration(interfaceType, saved.tool, toSave);
    } catch (reason) {
      notifyError('Failed to save configuration');
      if (aliveRef.current) setReason('save', reasonOf('Failed to save configuration', reason));
      revert();
      return;
    }
    storedRef.current = toSave;
    if (aliveRef.current && isLatest()) setApplied(toSave);
    notifySuccess('Configuration saved');
    onSaved?.(saved);
  };

  // Every accepted Apply is carried out, in the order of the clicks; the form counts as applied
  // at once, so a second click with the same values does nothing.
  const apply = (event: FormEvent) => {
    event.preventDefault();
    if (tool === undefined) return;
    const host = current.communicatorHostname;
    const pending = stagedFor(host);
    const failed = validationError(current, isStored || pending !== null);
    setReasons((all) => {
      const next = { ...all };
      for (const field of ['host', 'group', 'certificate'] as const) {
        if (next[field]?.validation) delete next[field];
      }
      delete next.save;
      if (failed !== null) next[failed.field] = { title: failed.message, detail: null, validation: true };
      return next;
    });
    if (failed !== null) return;
    const configuration = normalized(current);
    if (pending === null && sameConfiguration(applied, current)) return;
    setApplied(configuration);
    const seq = ++applySeqRef.current;
    queueRef.current = queueRef.current.then(() => run(configuration, pending, seq)).catch(() => undefined);
  };

  const chosen = stagedFor(current.communicatorHostname);
  return {
    current,
    groups,
    groupsStatus,
    isUploaded: isStored || chosen !== null,
    hostOptions,
    chosenPath: chosen?.path ?? null,
    certificateSummary: chosen?.summary ?? (isStored ? storedSummary : null),
    showProcessWarning:
      canBeDisabled && ((applied.isEnabled && !isProcessRunning) || (processState?.reason ?? null) !== null),
    processWarning: creatable === null ? null : emulatorWarning(creatable, processState),
    enabledPending: canBeDisabled && current.isEnabled !== applied.isEnabled,
    reasons,
    setEnabled,
    chooseHost,
    createHost,
    chooseGroup,
    chooseCertificate,
    retryGroups,
    apply,
  };
}
