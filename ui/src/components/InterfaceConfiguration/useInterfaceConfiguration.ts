import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import {
  getGroups,
  getInterfaceConfiguration,
  isCertificatePresent,
  isInterfaceProcessRunning,
  killInterfaceProcess,
  openCertificateDialog,
  setInterfaceConfiguration,
  spawnInterfaceProcess,
  storeCommunicatorCertificate,
} from '../../api';
import type { CryptographicInterface, FrontEndInterfaceConfiguration, Group, ToolEntry } from '../../api/types';
import { hostOption, type HostOption } from '../HostSelect/HostSelect';
import {
  LOAD_GROUPS_FAILED_ID,
  notifyError,
  notifyPending,
  notifySuccess,
} from '../Notifications/notify';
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
  isUploaded: boolean;
  hostOptions: HostOption[];
  chosenPath: string | null;
  showProcessWarning: boolean;
  setEnabled: (enabled: boolean) => void;
  chooseHost: (host: string) => void;
  createHost: (host: string) => void;
  chooseGroup: (groupId: string) => void;
  chooseCertificate: () => void;
  apply: (event: FormEvent) => void;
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
  const [isUploaded, setIsUploaded] = useState(false);
  const [hostOptions, setHostOptions] = useState(() => DEFAULT_HOSTS.map(hostOption));
  const [isProcessRunning, setProcessRunning] = useState(true);
  const [chosenPath, setChosenPath] = useState<string | null>(null);

  // Read by replies that arrive later; state would be stale in their closures.
  const hostRef = useRef('');
  const aliveRef = useRef(false);
  useEffect(() => {
    aliveRef.current = true;
    return () => {
      aliveRef.current = false;
    };
  }, []);

  const isCurrentHost = useCallback((host: string) => aliveRef.current && hostRef.current === host, []);

  const loadGroups = useCallback(
    async (host: string) => {
      let present: boolean;
      try {
        present = await isCertificatePresent(host);
      } catch {
        return;
      }
      if (!isCurrentHost(host)) return;
      setIsUploaded(present);
      if (!present) return;
      try {
        const fetched = await getGroups(host);
        if (isCurrentHost(host)) setGroups(fetched);
      } catch {
        if (isCurrentHost(host)) notifyError(`Failed to fetch groups from "${host}"`, LOAD_GROUPS_FAILED_ID);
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
      setIsUploaded(present);
      void loadGroups(host);
    };
    void load();
  }, [interfaceType, tool, refreshProcessState, loadGroups, isCurrentHost]);

  const setEnabled = (enabled: boolean) => setCurrent((c) => ({ ...c, isEnabled: enabled }));

  const chooseHost = (host: string) => {
    hostRef.current = host;
    setGroups([]);
    setCurrent((c) => ({ ...c, communicatorHostname: host, selectedGroup: '' }));
    void loadGroups(host);
  };

  const createHost = (host: string) => {
    hostRef.current = host;
    setCurrent((c) => ({ ...c, communicatorHostname: host }));
    setHostOptions((options) => [...options, hostOption(host)]);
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
      setChosenPath(path);
      setIsUploaded(true);
      // Groups are asked for only once the copy has settled: asked earlier,
      // the presence check could overtake the copy and report no certificate.
      storeCommunicatorCertificate(path, host)
        .catch(() => undefined)
        .then(() => {
          if (isCurrentHost(host)) void loadGroups(host);
        });
    };
    void pick();
  };

  const apply = (event: FormEvent) => {
    event.preventDefault();
    if (tool === undefined) return;
    const error = validationError(current, isUploaded);
    if (error !== null) {
      notifyError(error);
      return;
    }
    if (sameConfiguration(applied, current)) return;
    const configuration = normalized(current);
    if (creatable !== null && applied.isEnabled !== configuration.isEnabled) {
      const change = configuration.isEnabled ? spawnInterfaceProcess(creatable) : killInterfaceProcess(creatable);
      notifyPending(change, {
        pending: 'Toggling interface process...',
        success: 'Interface process toggled successfully',
        error: 'Could not toggle interface process',
      });
      change.then(refreshProcessState, () => undefined);
    }
    setInterfaceConfiguration(interfaceType, tool.tool, configuration).then(
      () => {
        notifySuccess('Configuration saved');
        onSaved?.(tool);
      },
      () => notifyError('Failed to save configuration'),
    );
    setApplied(configuration);
  };

  return {
    current,
    groups,
    isUploaded,
    hostOptions,
    chosenPath,
    showProcessWarning: canBeDisabled && applied.isEnabled && !isProcessRunning,
    setEnabled,
    chooseHost,
    createHost,
    chooseGroup,
    chooseCertificate,
    apply,
  };
}
