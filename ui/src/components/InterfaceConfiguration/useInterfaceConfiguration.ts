import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import {
  checkCertificateFile,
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
  CryptographicInterface,
  FrontEndInterfaceConfiguration,
  Group,
  ToolEntry,
} from '../../api/types';
import { errorText } from '../../api/webkit';
import type { GroupsStatus } from '../GroupSelect/GroupSelect';
import { hostOption, type HostOption } from '../HostSelect/HostSelect';
import { LOAD_GROUPS_FAILED_ID, notifyError, notifySuccess } from '../Notifications/notify';
import { notifyFailure, notifyProgress } from './failureNotice';
import {
  DEFAULT_HOSTS,
  initialConfiguration,
  normalized,
  processInterface,
  sameConfiguration,
  validationError,
} from './configuration';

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

function failureOf(reason: unknown) {
  return splitFailure(errorText(reason));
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

  // Read by replies that arrive later; state would be stale in their closures.
  const hostRef = useRef('');
  const aliveRef = useRef(false);
  const stagedRef = useRef<StagedCertificate | null>(null);
  // Only the latest fetch may set the group list: an earlier one may answer last.
  const fetchRef = useRef(0);
  const applyingRef = useRef(false);
  useEffect(() => {
    aliveRef.current = true;
    return () => {
      aliveRef.current = false;
    };
  }, []);

  const isCurrentHost = useCallback((host: string) => aliveRef.current && hostRef.current === host, []);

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
        const failure = failureOf(reason);
        // An earlier list would pass for this fetch's answer.
        setGroups([]);
        setGroupsStatus({ kind: 'failed', reason: failure.reason });
        notifyFailure(`Failed to fetch groups from "${host}"`, failure.reason, LOAD_GROUPS_FAILED_ID);
      }
    },
    [isCurrentHost],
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
      setCurrent(stored);
      setApplied(stored);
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
  }, [interfaceType, tool, refreshProcessState, loadGroups, isCurrentHost]);

  const setEnabled = (enabled: boolean) => setCurrent((c) => ({ ...c, isEnabled: enabled }));

  // Whatever was known of the previous host goes; the new host's certificate and groups are asked.
  const switchHost = (host: string) => {
    hostRef.current = host;
    fetchRef.current += 1;
    setGroups([]);
    setGroupsStatus({ kind: 'idle' });
    setIsStored(false);
    setStoredSummary(null);
    setCurrent((c) => ({ ...c, communicatorHostname: host, selectedGroup: '' }));
    void loadGroups(host);
  };

  const chooseHost = (host: string) => switchHost(host);

  const createHost = (host: string) => {
    setHostOptions((options) => [...options, hostOption(host)]);
    switchHost(host);
  };

  const chooseGroup = (groupId: string) => setCurrent((c) => ({ ...c, selectedGroup: groupId }));

  const chooseCertificate = () => {
    const pick = async () => {
      let path: string | null;
      try {
        path = await openCertificateDialog();
      } catch {
        return;
      }
      if (!path || !aliveRef.current) return;
      const host = hostRef.current;
      let summary: CertificateSummary;
      try {
        summary = await checkCertificateFile(path);
      } catch (reason) {
        // Nothing is staged or stored: the form keeps what it had.
        const failure = failureOf(reason);
        if (aliveRef.current) notifyFailure(failure.message, failure.reason);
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

  const saveConfiguration = (configuration: FrontEndInterfaceConfiguration) => {
    if (tool === undefined) return Promise.resolve();
    setApplied(configuration);
    const saved = tool;
    return setInterfaceConfiguration(interfaceType, tool.tool, configuration).then(() => {
      onSaved?.(saved);
    });
  };

  // Saves `configuration`, starting or stopping the interface's process first when the on/off
  // state changed. The process change comes first and is awaited: if it fails, nothing is saved
  // and the switch goes back to what runs, so the one notification of the action tells the whole
  // outcome.
  const save = (configuration: FrontEndInterfaceConfiguration) => {
    if (creatable === null || applied.isEnabled === configuration.isEnabled) {
      saveConfiguration(configuration).then(
        () => notifySuccess('Configuration saved'),
        () => notifyError('Failed to save configuration'),
      );
      return Promise.resolve();
    }
    const progress = notifyProgress('Toggling interface process...');
    const change = configuration.isEnabled ? spawnInterfaceProcess(creatable) : killInterfaceProcess(creatable);
    return change.then(
      () => {
        refreshProcessState();
        return saveConfiguration(configuration).then(
          () => progress.succeed('Interface process toggled successfully', 'Configuration saved'),
          () => progress.fail('Failed to save configuration', 'Interface process toggled successfully'),
        );
      },
      (reason) => {
        refreshProcessState();
        const failure = failureOf(reason);
        progress.fail('Could not toggle interface process', failure.reason ?? failure.message);
        if (aliveRef.current) setCurrent((c) => ({ ...c, isEnabled: applied.isEnabled }));
      },
    );
  };

  const apply = (event: FormEvent) => {
    event.preventDefault();
    if (tool === undefined || applyingRef.current) return;
    const host = current.communicatorHostname;
    const pending = stagedFor(host);
    const error = validationError(current, isStored || pending !== null);
    if (error !== null) {
      notifyError(error);
      return;
    }
    const configuration = normalized(current);
    if (pending === null && sameConfiguration(applied, current)) return;
    applyingRef.current = true;
    // The chosen certificate is stored first; if that fails nothing else changes.
    const stored =
      pending === null
        ? Promise.resolve(true)
        : storeCommunicatorCertificate(pending.path, host).then(
            () => {
              if (stagedRef.current === pending) stagedRef.current = null;
              setStaged((s) => (s === pending ? null : s));
              if (isCurrentHost(host)) {
                setIsStored(true);
                setStoredSummary(pending.summary);
              }
              return true;
            },
            (reason) => {
              const failure = failureOf(reason);
              if (aliveRef.current) notifyFailure(failure.message, failure.reason);
              return false;
            },
          );
    void stored
      .then((ok) => (ok && aliveRef.current ? save(configuration) : undefined))
      .finally(() => {
        applyingRef.current = false;
      });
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
    showProcessWarning: canBeDisabled && applied.isEnabled && !isProcessRunning,
    setEnabled,
    chooseHost,
    createHost,
    chooseGroup,
    chooseCertificate,
    retryGroups,
    apply,
  };
}
