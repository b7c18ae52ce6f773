import type { GroupBase, StylesConfig, ThemeConfig } from 'react-select';

// The page's disabled look, shared with the buttons (styles/tokens.css).
const DISABLED_GREY = 'var(--disabled-background-color)';
const DISABLED_TEXT = 'var(--disabled-text-color)';

export const selectTheme: ThemeConfig = (theme) => ({
  ...theme,
  borderRadius: 0,
  colors: {
    ...theme.colors,
    primary: '#00e4d4',
    primary25: '#defcfa',
    primary50: '#8ffff8',
    primary75: '#3bf5e9',
  },
});

export function selectStyles<Option>(): StylesConfig<Option, false, GroupBase<Option>> {
  return {
    container: (base) => ({ ...base, width: '100%', color: 'black', textAlign: 'left' }),
    control: (base, state) =>
      state.isDisabled
        ? { ...base, backgroundColor: DISABLED_GREY, borderColor: DISABLED_GREY, color: DISABLED_TEXT }
        : base,
    placeholder: (base, state) => (state.isDisabled ? { ...base, color: DISABLED_TEXT } : base),
    singleValue: (base, state) =>
      state.isDisabled ? { ...base, color: DISABLED_TEXT } : { ...base, color: 'black' },
    indicatorSeparator: (base, state) =>
      state.isDisabled ? { ...base, backgroundColor: DISABLED_TEXT } : base,
    dropdownIndicator: (base, state) => (state.isDisabled ? { ...base, color: DISABLED_TEXT } : base),
    option: (base) => ({ ...base, color: 'black' }),
    menu: (base) => ({ ...base, zIndex: 2 }),
  };
}
