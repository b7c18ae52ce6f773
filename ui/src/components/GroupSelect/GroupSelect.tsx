import Select, { type FormatOptionLabelMeta } from 'react-select';
import type { Group } from '../../api/types';
import { shortenGroupId } from '../../lib/labels';
import { selectStyles, selectTheme } from '../../lib/selectStyles';
import { MiddleEllipsis } from '../MiddleEllipsis/MiddleEllipsis';
import './GroupSelect.css';

export interface GroupOption {
  value: string;
  label: string;
  subLabel: string;
}

interface GroupSelectProps {
  inputId: string;
  groups: Group[];
  selectedGroup: string;
  disabled: boolean;
  onChoose: (groupId: string) => void;
}

export function groupOptions(groups: Group[]): GroupOption[] {
  return groups.map((g) => ({ value: g.group_id, label: g.name, subLabel: shortenGroupId(g.group_id) }));
}

// The box shows a group only when exactly one entry carries the stored id;
// an ambiguous or unknown id leaves it on the placeholder.
export function chosenGroupOption(options: GroupOption[], selectedGroup: string): GroupOption | null {
  if (selectedGroup === '') return null;
  const matches = options.filter((o) => o.value === selectedGroup);
  return matches.length === 1 ? matches[0] : null;
}

const styles = selectStyles<GroupOption>();

// The box is narrower than the shortened identifier on the multi-tool pages: a cut line ends
// in an ellipsis, and the tooltip gives the whole identifier.
// In the box itself the identifier is cut once: the shortened form when it fits, else the whole
// identifier shortened to the box.
function formatGroup(option: GroupOption, meta?: FormatOptionLabelMeta<GroupOption>) {
  const title = `${option.label} (${option.value})`;
  return (
    <div className="group-select__entry" title={title}>
      <div className="group-select__name">{option.label}</div>
      {meta?.context === 'value' ? (
        <MiddleEllipsis className="group-select__id" text={option.value} preferred={option.subLabel} title={null} />
      ) : (
        <div className="group-select__id">{option.subLabel}</div>
      )}
    </div>
  );
}

export function GroupSelect({ inputId, groups, selectedGroup, disabled, onChoose }: GroupSelectProps) {
  const options = groupOptions(groups);
  return (
    <Select<GroupOption, false>
      className="group-select"
      classNamePrefix="group-select"
      name="selectedGroup"
      inputId={inputId}
      placeholder="Select a group"
      noOptionsMessage={() => 'No groups found'}
      maxMenuHeight={120}
      isDisabled={disabled}
      options={options}
      value={chosenGroupOption(options, selectedGroup)}
      formatOptionLabel={formatGroup}
      onChange={(option) => {
        if (option) onChoose(option.value);
      }}
      theme={selectTheme}
      styles={styles}
    />
  );
}
